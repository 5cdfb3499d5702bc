// The target server's web view: asks for the token once, then follows the
// server's stream of events (targets, the chosen target's state, its registers
// at the chosen rate) and draws them. Every text from the server goes into the
// page as text, never as markup.
"use strict";

const TOKEN_KEY = "kavrel-token";
const HISTORY_SECONDS = 300; // the charts show the last five minutes

const $ = (id) => document.getElementById(id);

const state = {
  token: null,
  csrf: null,
  writes: false,
  target: null, // the name of the target looked at
  description: null, // its registers, FIFOs and interrupts
  registerRate: 1,
  stream: null, // the AbortController of the open stream
  lastValues: new Map(),
  expanded: new Set(),
  fifoHistory: new Map(), // FIFO number -> {t: [], fill: []}
  irqHistory: new Map(),
  fifoChart: null,
  irqChart: null,
  events: [],
};

// -- the token ----------------------------------------------------------------

// A token in the address's fragment is taken once and removed from the address
// bar (and so from the history); it lives on only in this tab's session storage.
function takeTokenFromAddress() {
  const fragment = new URLSearchParams(location.hash.replace(/^#/, ""));
  const token = fragment.get("token");
  if (token !== null) {
    sessionStorage.setItem(TOKEN_KEY, token);
    history.replaceState(null, "", location.pathname + location.search);
  }
}

function headers(extra = {}) {
  const h = { ...extra };
  if (state.token) h["Authorization"] = "Bearer " + state.token;
  return h;
}

async function api(path, options = {}) {
  const response = await fetch(path, { ...options, headers: headers(options.headers || {}), cache: "no-store" });
  let body = null;
  try { body = await response.json(); } catch (_) { body = null; }
  return { status: response.status, body };
}

function askForToken(problem) {
  $("view").hidden = true;
  $("token-form").hidden = false;
  $("token-problem").textContent = problem || "";
  $("token").focus();
}

async function connect() {
  state.token = sessionStorage.getItem(TOKEN_KEY);
  const session = await api("/api/v1/session");
  if (session.status === 401) {
    sessionStorage.removeItem(TOKEN_KEY);
    state.token = null;
    return askForToken(session.body && session.body.error);
  }
  if (session.status !== 200) return setConnection(false, "the server refused: " + (session.body && session.body.error));
  state.writes = session.body.writes;
  state.csrf = session.body.csrf;
  document.body.classList.toggle("writes", state.writes);
  $("mode").textContent = state.writes ? "writes allowed" : "read-only";
  $("token-form").hidden = true;
  $("view").hidden = false;
  openStream();
}

$("token-form").addEventListener("submit", (event) => {
  event.preventDefault();
  sessionStorage.setItem(TOKEN_KEY, $("token").value.trim());
  $("token").value = "";
  connect();
});

// -- the stream ---------------------------------------------------------------

function setConnection(live, text) {
  const badge = $("connection");
  badge.textContent = text;
  badge.classList.toggle("live", live);
  badge.classList.toggle("down", !live);
}

// Server-Sent Events read through fetch, which can carry the token in a header.
async function openStream() {
  if (state.stream) state.stream.abort();
  const controller = new AbortController();
  state.stream = controller;
  const query = new URLSearchParams();
  if (state.target) {
    query.set("target", state.target);
    query.set("registers", String(state.registerRate));
  }
  try {
    const response = await fetch("/api/v1/stream?" + query, { headers: headers(), signal: controller.signal, cache: "no-store" });
    if (response.status === 401) return connect();
    if (response.status === 404 && state.target) {
      selectTarget(null);
      return;
    }
    if (!response.ok) throw new Error("status " + response.status);
    setConnection(true, "live");
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += value;
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        dispatch(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
      }
    }
  } catch (error) {
    if (controller.signal.aborted) return;
  }
  if (state.stream !== controller) return;
  setConnection(false, "reconnecting");
  setTimeout(() => { if (state.stream === controller) openStream(); }, 2000);
}

function dispatch(block) {
  let name = "message";
  let data = "";
  for (const line of block.split("\n")) {
    if (line.startsWith("event: ")) name = line.slice(7);
    else if (line.startsWith("data: ")) data += line.slice(6);
  }
  if (!data) return;
  const payload = JSON.parse(data);
  if (name === "targets") showTargets(payload.targets);
  else if (name === "target") showDescription(payload);
  else if (name === "state") showState(payload);
  else if (name === "registers") showRegisters(payload);
  else if (name === "events") showEvents(payload.events);
}

// -- drawing helpers ------------------------------------------------------------

function cell(text, className) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "–" : String(text);
  if (className) td.className = className;
  return td;
}

function row(cells, attributes = {}) {
  const tr = document.createElement("tr");
  for (const c of cells) tr.appendChild(c);
  for (const [k, v] of Object.entries(attributes)) tr.setAttribute(k, v);
  return tr;
}

function replaceRows(table, rows) {
  const body = table.querySelector("tbody");
  body.replaceChildren(...rows);
}

function time(ms) {
  return ms === null || ms === undefined ? "–" : new Date(ms).toLocaleTimeString();
}

// -- targets ------------------------------------------------------------------

function showTargets(targets) {
  $("no-targets").hidden = targets.length > 0;
  replaceRows($("targets"), targets.map((t) => {
    const tr = row([cell(t.name), cell(t.image), cell(t.state), cell(t.provider), cell(t.clock), cell(t.sessions, "num")],
      { "data-target": t.name });
    if (t.name === state.target) tr.classList.add("selected");
    tr.addEventListener("click", () => selectTarget(t.name));
    return tr;
  }));
  // The first target with sessions is shown until the user picks one.
  if (!state.target) {
    const first = targets.find((t) => t.sessions > 0) || null;
    if (first) selectTarget(first.name);
  }
}

function selectTarget(name) {
  if (name === state.target) return;
  state.target = name;
  state.description = null;
  state.lastValues.clear();
  state.fifoHistory.clear();
  state.irqHistory.clear();
  state.events = [];
  $("events").replaceChildren();
  $("target").hidden = !name;
  openStream();
}

function showDescription(target) {
  state.description = target;
  $("target-name").textContent = target.name;
  $("target-image").textContent = target.image || "–";
  $("target-signature").textContent = target.signature || "–";
  $("target-state").textContent = target.state || "no image";
  drawRegisterRows();
  makeCharts();
}

// -- sessions, FIFOs, interrupts ------------------------------------------------------

function showState(live) {
  $("target-state").textContent = live.state || "no image";
  replaceRows($("sessions"), live.holders.map((h) => row([
    cell(h.session, "num"), cell(h.pid || "?", "num"), cell(h.user), cell(h.host), cell(h.peer),
    cell(time(h.since)), cell(h.lastCall ? h.lastCall + " at " + time(h.lastCallAt) : null),
    cell(h.callInProgress), cell(h.waitingMs === null ? null : (h.waitingMs / 1000).toFixed(1) + " s", "num"),
  ], { "data-session": h.session, "data-pid": h.pid })));

  const now = live.at / 1000;
  replaceRows($("fifos"), live.fifos.map((f) => {
    const declared = (state.description?.fifos || []).find((d) => d.number === f.number) || {};
    const level = document.createElement("td");
    const bar = document.createElement("div");
    bar.className = "level";
    const fill = document.createElement("div");
    fill.style.width = f.depth ? Math.min(100, (100 * f.fill) / f.depth) + "%" : "0";
    bar.appendChild(fill);
    level.appendChild(bar);
    const control = document.createElement("td");
    control.className = "write-column";
    for (const action of ["start", "stop"]) {
      const b = document.createElement("button");
      b.textContent = action;
      b.addEventListener("click", () => write(`/api/v1/targets/${encodeURIComponent(state.target)}/fifos/${f.number}/${action}`, {}));
      control.appendChild(b);
    }
    return row([
      cell(f.name), cell(declared.direction), cell(declared.type), cell(f.depth, "num"),
      cell(f.fill, "num fill"), level, cell(f.perSecond === null ? null : Math.round(f.perSecond), "num"),
      cell(f.started === null ? null : f.started ? "started" : "stopped"), control,
    ], { "data-fifo": f.name });
  }));
  for (const f of live.fifos) remember(state.fifoHistory, f.number, now, f.fill);

  replaceRows($("interrupts"), live.interrupts.map((i) => row([
    cell(i.name), cell(i.number, "num"), cell(i.count, "num count"),
    cell(i.perSecond === null ? null : i.perSecond.toFixed(1), "num"),
  ], { "data-irq": i.name })));
  for (const i of live.interrupts) remember(state.irqHistory, i.number, now, i.perSecond);
  drawCharts();
}

function remember(histories, key, t, value) {
  if (!histories.has(key)) histories.set(key, { t: [], v: [] });
  const h = histories.get(key);
  h.t.push(t);
  h.v.push(value);
  while (h.t.length && h.t[0] < t - HISTORY_SECONDS) { h.t.shift(); h.v.shift(); }
}

// -- charts (uPlot, when the build vendored it) -------------------------------------------

function makeCharts() {
  if (typeof uPlot === "undefined" || !state.description) return;
  const make = (element, items, label) => {
    element.replaceChildren();
    if (!items.length) return null;
    const series = [{}].concat(items.map((item, n) => ({
      label: item.name, stroke: ["#3b82f6", "#ef4444", "#10b981", "#f59e0b", "#8b5cf6"][n % 5], width: 1.5,
    })));
    return new uPlot({ width: 640, height: 160, series, axes: [{}, { label }], legend: { live: false } },
      [[]].concat(items.map(() => [])), element);
  };
  state.fifoChart = make($("fifo-chart"), state.description.fifos, "fill");
  state.irqChart = make($("irq-chart"), state.description.interrupts, "per second");
}

function chartData(items, histories) {
  const first = items.length ? histories.get(items[0].number) : null;
  const t = first ? first.t.slice() : [];
  return [t].concat(items.map((item) => {
    const h = histories.get(item.number);
    return h ? h.v.slice(-t.length) : t.map(() => null);
  }));
}

function drawCharts() {
  if (!state.description) return;
  if (state.fifoChart) state.fifoChart.setData(chartData(state.description.fifos, state.fifoHistory));
  if (state.irqChart) state.irqChart.setData(chartData(state.description.interrupts, state.irqHistory));
}

// -- registers ------------------------------------------------------------------

function hex(value, type) {
  if (typeof value === "boolean") return value ? "0x1" : "0x0";
  if (type === "Sgl" || type === "Dbl" || value === null || value === undefined) return "–";
  const bits = BigInt({ U8: 8, I8: 8, U16: 16, I16: 16, U32: 32, I32: 32, U64: 64, I64: 64 }[type] || 64);
  let v = BigInt(value);
  if (v < 0n) v += 1n << bits; // two's complement of the register's width
  return "0x" + v.toString(16).toUpperCase().padStart(Number(bits) / 4, "0");
}

function drawRegisterRows() {
  const rows = [];
  for (const reg of state.description.registers) {
    const name = cell(reg.name);
    if (reg.length > 1) {
      const toggle = document.createElement("button");
      toggle.className = "expand";
      toggle.textContent = state.expanded.has(reg.name) ? "▾" : "▸";
      toggle.addEventListener("click", () => {
        if (state.expanded.has(reg.name)) state.expanded.delete(reg.name); else state.expanded.add(reg.name);
        drawRegisterRows();
      });
      name.prepend(toggle);
      name.append(` [${reg.length}]`);
    }
    const writeCell = document.createElement("td");
    writeCell.className = "write-column";
    if (reg.kind === "control" && reg.length === 1) {
      const input = document.createElement("input");
      input.setAttribute("aria-label", "new value of " + reg.name);
      const set = document.createElement("button");
      set.textContent = "set";
      set.addEventListener("click", () => {
        const text = input.value.trim();
        const value = reg.type === "Bool" ? text === "true" || text === "1"
          : /^-?\d+(\.\d+)?$/.test(text) && !reg.type.endsWith("64") ? Number(text) : text;
        write(`/api/v1/targets/${encodeURIComponent(state.target)}/registers/${encodeURIComponent(reg.name)}`, { value });
      });
      writeCell.append(input, set);
    }
    rows.push(row([name, cell(reg.type), cell(reg.kind), cell(reg.offset, "num"),
      cell(null, "num value decimal"), cell(null, "num value hex"), writeCell], { "data-register": reg.name }));
    if (reg.length > 1 && state.expanded.has(reg.name)) {
      for (let i = 0; i < reg.length; ++i) {
        rows.push(row([cell(`${reg.name}[${i}]`), cell(reg.type), cell(""), cell(""),
          cell(null, "num value decimal"), cell(null, "num value hex"), cell("", "write-column")],
          { "data-register": `${reg.name}[${i}]`, class: "element" }));
      }
    }
  }
  replaceRows($("registers"), rows);
  for (const [key, value] of state.lastValues) setValue(key, value, false);
}

function setValue(key, entry, mark) {
  const tr = document.querySelector(`#registers tr[data-register="${CSS.escape(key)}"]`);
  if (!tr) return;
  const decimal = tr.querySelector("td.decimal");
  const hexCell = tr.querySelector("td.hex");
  decimal.textContent = entry.text;
  hexCell.textContent = entry.hex;
  if (mark) {
    for (const td of [decimal, hexCell]) {
      td.classList.add("changed");
      setTimeout(() => td.classList.remove("changed"), 1500);
    }
  }
}

function showRegisters(payload) {
  $("registers-problem").textContent = payload.error || "";
  if (!payload.registers || !state.description) return;
  for (const reg of state.description.registers) {
    const value = payload.registers[reg.name];
    if (value === undefined) continue;
    const entries = [];
    if (value && typeof value === "object" && !Array.isArray(value)) {
      entries.push([reg.name, { text: "error", hex: value.error }]);
    } else if (Array.isArray(value)) {
      entries.push([reg.name, { text: "[" + value.join(", ") + "]", hex: "" }]);
      value.forEach((v, i) => entries.push([`${reg.name}[${i}]`, { text: String(v), hex: hex(v, reg.type) }]));
    } else {
      entries.push([reg.name, { text: String(value), hex: hex(value, reg.type) }]);
    }
    for (const [key, entry] of entries) {
      const before = state.lastValues.get(key);
      const changed = before !== undefined && (before.text !== entry.text);
      state.lastValues.set(key, entry);
      setValue(key, entry, changed);
    }
  }
}

$("rate").addEventListener("change", () => {
  state.registerRate = Number($("rate").value);
  openStream();
});

// -- events -------------------------------------------------------------------

function showEvents(events) {
  const list = $("events");
  for (const e of events) {
    const li = document.createElement("li");
    li.className = e.kind;
    li.textContent = `${time(e.at)}  ${e.kind}  ${e.text}`;
    list.appendChild(li);
  }
  while (list.children.length > 200) list.firstChild.remove();
  list.scrollTop = list.scrollHeight;
}

// -- writes ---------------------------------------------------------------------

async function write(path, body) {
  const answer = await api(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Kavrel-CSRF": state.csrf || "" },
    body: JSON.stringify(body),
  });
  if (answer.status !== 200) alert((answer.body && answer.body.error) || "the write failed: " + answer.status);
}

takeTokenFromAddress();
connect();
