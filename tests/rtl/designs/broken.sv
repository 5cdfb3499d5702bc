// A design that breaks the handshake rules, for the protocol checker's tests.
//   m_Out:    TVALID toggles every cycle, whether or not TREADY came
//   m_Shifty: TVALID stays high but TDATA changes every cycle
//   0x00 Good    U32 indicator, answered properly (0x600D)
//   0x04 Early   U32 indicator: RVALID comes in the cycle the address is offered
//   0x08 Silent  U32 indicator: reads are taken and never answered
//   0x0C Same    U32 control whose slave raises ARREADY with RVALID, and AWREADY
//                and WREADY with BVALID, in one cycle, as many slaves do
`include "kavrel_axi.svh"

module broken (
    input  logic       clk,
    input  logic       rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(4),
    `KAVREL_AXIS_MASTER_PORTS(Out, 32),
    `KAVREL_AXIS_MASTER_PORTS(Shifty, 32),
    output logic [0:0] irq
);
  logic [31:0] counter;
  logic toggle, answer;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      counter <= 0;
      toggle <= 0;
    end else begin
      counter <= counter + 1;
      toggle <= !toggle;
    end
  end
  assign m_Out_tvalid = toggle;
  assign m_Out_tdata = counter;
  assign m_Shifty_tvalid = rst_n;
  assign m_Shifty_tdata = counter;
  assign irq = 0;

  // Same: the handshake and the response are raised together, a cycle after the
  // request came.
  logic [31:0] same;
  logic same_read, same_write;
  wire same_asked = s_axil_arvalid && s_axil_araddr == 4'hC && !same_read;
  wire same_written = s_axil_awvalid && s_axil_wvalid && s_axil_awaddr == 4'hC && !same_write;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      same <= 0;
      same_read <= 0;
      same_write <= 0;
    end else begin
      same_read <= same_asked;
      same_write <= same_written;
      if (same_written) same <= s_axil_wdata;
    end
  end
  assign s_axil_awready = same_write;
  assign s_axil_wready = same_write;
  assign s_axil_bvalid = same_write;
  assign s_axil_bresp = 0;
  assign s_axil_rresp = 0;
  // Early: RVALID straight from ARVALID, before the address handshake.
  wire early = s_axil_arvalid && s_axil_araddr == 4'h4;
  assign s_axil_arready = s_axil_araddr == 4'hC ? same_read : !answer && s_axil_araddr != 4'h4;
  assign s_axil_rvalid = answer || early || same_read;
  assign s_axil_rdata = same_read ? same : 32'h600D;
  always_ff @(posedge clk) begin
    if (!rst_n) answer <= 0;
    else if (s_axil_arvalid && s_axil_arready) answer <= s_axil_araddr == 4'h0;
    else if (s_axil_rready) answer <= 0;
  end

  wire unused = &{1'b0, s_axil_wstrb, s_axil_bready, m_Out_tready, m_Shifty_tready};
endmodule
