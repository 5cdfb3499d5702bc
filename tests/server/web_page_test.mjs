// The web view in a real browser: the system's Chromium, headless, driven by
// puppeteer-core. A server with a token and two client processes (one holds a
// session after writing Gain, one fills and drains the loopback's FIFOs); the
// page is opened, given the token, and must show the target, both sessions with
// their pids, a register write by another client, and a FIFO's fill level going
// up and down. The screenshot goes to KAVREL_WEB_SCREENSHOT (in the build folder).
//
// Environment: KAVREL_SERVER_BIN, KAVREL_CLIENT_BIN, KAVREL_CLI_BIN, KAVREL_DEMO,
// KAVREL_WEB_NPM (where npm ci installed puppeteer-core), KAVREL_CHROMIUM,
// KAVREL_WEB_SCREENSHOT. Exits 77 (skipped) when the browser or the driver is missing.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const env = process.env;
const SKIPPED = 77;

function skip(why) {
  console.log("skipped: " + why);
  process.exit(SKIPPED);
}

let puppeteer;
try {
  puppeteer = createRequire(path.join(env.KAVREL_WEB_NPM, "package.json"))("puppeteer-core");
} catch (_) {
  skip("puppeteer-core is not installed (npm ci did not run)");
}
if (!fs.existsSync(env.KAVREL_CHROMIUM)) skip(env.KAVREL_CHROMIUM + " is not installed");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kavrel-web-page-"));
const children = [];
let browser = null;

function start(argv, extraEnv, name) {
  const out = fs.openSync(path.join(folder, name + ".log"), "w");
  const child = spawn(argv[0], argv.slice(1), { env: { ...env, ...extraEnv }, stdio: ["ignore", out, out] });
  children.push(child);
  return child;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

function log(name) {
  try { return fs.readFileSync(path.join(folder, name + ".log"), "utf8"); } catch (_) { return ""; }
}

async function main() {
  const token = "page-test-token";
  fs.writeFileSync(path.join(folder, "token"), token + "\n", { mode: 0o600 });
  fs.copyFileSync(env.KAVREL_DEMO, path.join(folder, "demo.json"));
  const socket = path.join(folder, "server.sock");
  start([env.KAVREL_SERVER_BIN, "--listen", "unix:" + socket, "--bitfile-dir", folder,
    "--token-file", path.join(folder, "token"), "--http", "127.0.0.1:0",
    "--ready-file", path.join(folder, "ready"), "--log-level", "info"],
    // As the other server tests do: under ThreadSanitizer the server's threads are
    // gRPC's uninstrumented ones, and the checked side is the test's.
    { TSAN_OPTIONS: "report_bugs=0" }, "server");
  await until("the server", () => fs.existsSync(path.join(folder, "ready")), 30000);
  const web = fs.readFileSync(path.join(folder, "ready"), "utf8").split("\n")[1];
  assert.match(web, /^http:\/\/127\.0\.0\.1:\d+\/$/);

  const resource = `kavrel+unix://${socket}/sim0`;
  const clientEnv = { KAVREL_REMOTE_TOKEN: token };
  const holder = start([env.KAVREL_CLIENT_BIN, "write-and-hold", resource, "demo.json",
    path.join(folder, "holder.ready")], clientEnv, "holder");
  await until("the holder", () => fs.existsSync(path.join(folder, "holder.ready")), 30000);
  const streamer = start([env.KAVREL_CLIENT_BIN, "fill-and-drain", resource, "demo.json",
    path.join(folder, "streamer.ready")], clientEnv, "streamer");
  await until("the streamer", () => fs.existsSync(path.join(folder, "streamer.ready")), 30000);

  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--window-size=1280,1800"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: env.KAVREL_CHROMIUM, ignoreDefaultArgs: true, args,
    userDataDir: path.join(folder, "profile"), defaultViewport: { width: 1280, height: 1800 },
  });
  const page = await browser.newPage();
  const refusedByPolicy = [];
  page.on("console", (m) => { if (/Content Security Policy/.test(m.text())) refusedByPolicy.push(m.text()); });

  // Without a token the page asks for one; a wrong one is refused and asked again.
  await page.goto(web);
  await page.waitForSelector("#token-form:not([hidden])");
  await page.type("#token", "wrong");
  await page.click("#token-form button");
  await until("the refusal of a wrong token", () =>
    page.$eval("#token-problem", (p) => p.textContent.includes("wrong token")));
  await page.type("#token", token);
  await page.click("#token-form button");

  // The target, with its image, state, provider and clock.
  await page.waitForSelector('#targets tr[data-target="sim0"]');
  const targetRow = await page.$$eval('#targets tr[data-target="sim0"] td', (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(targetRow.slice(0, 5), ["sim0", "kavrel-demo", "running", "sim", "wall"]);

  // Both sessions, each with its process id.
  const pids = await until("both sessions", async () => {
    const shown = await page.$$eval("#sessions tbody tr", (trs) => trs.map((tr) => tr.dataset.pid));
    return shown.length === 2 ? shown.sort() : null;
  });
  assert.deepEqual(pids, [String(holder.pid), String(streamer.pid)].sort());

  // The holder wrote Gain 1234; another client then writes 4321, and the page
  // shows it in decimal and hexadecimal, marked as changed.
  const gain = '#registers tr[data-register="Gain"]';
  await until("Gain 1234", () => page.$eval(gain + " td.decimal", (td) => td.textContent === "1234"));
  const shell = spawnSync(env.KAVREL_CLI_BIN, ["shell", "-b", "demo.json", "-r", resource],
    { input: "write Gain 4321\n", env: { ...env, ...clientEnv }, encoding: "utf8", timeout: 30000 });
  assert.equal(shell.status, 0, shell.stdout + shell.stderr);
  const changed = await until("Gain 4321", () => page.$eval(gain, (tr) => {
    const decimal = tr.querySelector("td.decimal");
    return decimal.textContent === "4321" &&
      { hex: tr.querySelector("td.hex").textContent, marked: decimal.classList.contains("changed") };
  }), 5000);
  assert.deepEqual(changed, { hex: "0x000010E1", marked: true });

  // An array expands into its elements.
  await page.click('#registers tr[data-register="Taps"] button.expand');
  await until("Taps[3]", () => page.$eval('#registers tr[data-register="Taps[3]"] td.decimal', (td) => td.textContent === "0"));

  // While the streamer fills and drains, the fill level goes up and then down.
  const fills = [];
  await until("the FIFO's fill level to rise and fall", async () => {
    const shown = await page.$$eval("#fifos tbody tr td.fill", (tds) => tds.map((td) => Number(td.textContent) || 0));
    fills.push(shown.reduce((a, b) => a + b, 0));
    const top = Math.max(...fills);
    const rose = top >= Math.min(...fills.slice(0, fills.indexOf(top) + 1)) + 1000;
    const fell = fills.slice(fills.indexOf(top)).some((f) => f <= top - 1000);
    return rose && fell;
  }, 15000);

  // The log pane has the target's events.
  const events = await page.$$eval("#events li", (lis) => lis.map((li) => li.textContent));
  assert.ok(events.some((e) => e.includes("opened by process " + holder.pid)), events.join("\n"));

  await sleep(600); // the charts have a few points more
  fs.mkdirSync(path.dirname(env.KAVREL_WEB_SCREENSHOT), { recursive: true });
  await page.screenshot({ path: env.KAVREL_WEB_SCREENSHOT, fullPage: true });
  assert.deepEqual(refusedByPolicy, [], "the page needs nothing its own policy refuses");

  // A token in the address's fragment is taken and removed from the address bar.
  const second = await browser.newPage();
  await second.goto(web + "#token=" + encodeURIComponent(token));
  await second.waitForSelector('#targets tr[data-target="sim0"]');
  assert.equal(await second.evaluate(() => location.href), web);
  assert.equal(await second.evaluate(() => sessionStorage.getItem("kavrel-token")), token);
  console.log("the page showed the target, both sessions, the write and the FIFO; screenshot " +
    env.KAVREL_WEB_SCREENSHOT);
}

let code = 0;
try {
  await main();
} catch (error) {
  console.error(error);
  for (const name of ["server", "holder", "streamer"]) console.error(`--- ${name}\n` + log(name));
  code = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) child.kill("SIGTERM");
  await sleep(200);
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(code);
