// Two clocks: the register port on a slow clock (clk, reset rst_n) and a stream
// stage on a clock three times faster (clk_stream, reset rst_stream_n). Every U32
// that arrives on In leaves on Out with Add added.
//
// Registers on the AXI4-Lite port (byte addresses), all in the register clock's
// domain:
//   0x00 Add          U32 control
//   0x08 RegCycles    U64 indicator: register clock cycles since reset
//   0x10 StreamCycles U64 indicator: stream clock cycles since reset
//   0x18 Count        U32 indicator: elements passed
// Add crosses into the stream domain, and StreamCycles and Count back, through two
// flip-flops. That is enough in simulation, where nothing goes metastable; a
// design for a device would pass the counters as Gray codes or through a FIFO.
`include "kavrel_axi.svh"

module two_clocks (
    input  logic       clk,
    input  logic       rst_n,
    input  logic       clk_stream,
    input  logic       rst_stream_n,
    `KAVREL_AXIL_SLAVE_PORTS(8),
    `KAVREL_AXIS_SLAVE_PORTS(In, 32),
    `KAVREL_AXIS_MASTER_PORTS(Out, 32),
    output logic [0:0] irq
);
  // -- the register clock ------------------------------------------------------
  logic [31:0] add;
  logic [63:0] reg_cycles;
  logic [63:0] stream_cycles_seen[2];
  logic [31:0] count_seen[2];

  `KAVREL_AXIL_REGISTERS(8);

  assign wr_resp = wr_addr == 8'h00 ? `KAVREL_AXI_OKAY : `KAVREL_AXI_SLVERR;
  always_comb begin
    rd_resp = `KAVREL_AXI_OKAY;
    case (rd_addr)
      8'h00: rd_data = add;
      8'h08: rd_data = reg_cycles[31:0];
      8'h0c: rd_data = reg_cycles[63:32];
      8'h10: rd_data = stream_cycles_seen[1][31:0];
      8'h14: rd_data = stream_cycles_seen[1][63:32];
      8'h18: rd_data = count_seen[1];
      default: `KAVREL_AXIL_READ_DECODE_ERROR
    endcase
  end
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      add <= 0;
      reg_cycles <= 0;
    end else begin
      if (wr && wr_addr == 8'h00) add <= wr_data;
      reg_cycles <= reg_cycles + 1;
    end
    stream_cycles_seen <= '{stream_cycles, stream_cycles_seen[0]};
    count_seen <= '{count, count_seen[0]};
  end

  // -- the stream clock --------------------------------------------------------
  logic [31:0] add_seen[2];
  logic [63:0] stream_cycles;
  logic [31:0] count;
  assign s_In_tready = !m_Out_tvalid || m_Out_tready;
  always_ff @(posedge clk_stream) begin
    add_seen <= '{add, add_seen[0]};
    if (!rst_stream_n) begin
      stream_cycles <= 0;
      count <= 0;
      m_Out_tvalid <= 0;
    end else begin
      stream_cycles <= stream_cycles + 1;
      if (s_In_tvalid && s_In_tready) begin
        m_Out_tdata <= s_In_tdata + add_seen[1];
        m_Out_tvalid <= 1;
        count <= count + 1;
      end else if (m_Out_tready) m_Out_tvalid <= 0;
    end
  end
  assign irq = 0;
  wire unused = &{1'b0, rd, wr_strb};
endmodule
