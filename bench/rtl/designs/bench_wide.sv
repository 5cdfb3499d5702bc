// Two streams of wide elements: 256-bit elements arrive on A and B, and leave,
// one cycle later, on AOut (each XORed with Key in every word) and BOut (each
// 32-bit word plus one).
//   0x00 Key     U32 control
//   0x08 Cycles  U64 indicator: clock cycles since reset
`include "kavrel_axi.svh"

module bench_wide (
    input  logic       clk,
    input  logic       rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(8),
    `KAVREL_AXIS_SLAVE_PORTS(A, 256),
    `KAVREL_AXIS_SLAVE_PORTS(B, 256),
    `KAVREL_AXIS_MASTER_PORTS(AOut, 256),
    `KAVREL_AXIS_MASTER_PORTS(BOut, 256),
    output logic [0:0] irq
);
  logic [31:0] key;
  logic [63:0] cycles;

  `KAVREL_AXIL_REGISTERS(8);

  assign wr_resp = wr_addr == 8'h00 ? `KAVREL_AXI_OKAY : `KAVREL_AXI_SLVERR;
  always_comb begin
    rd_resp = `KAVREL_AXI_OKAY;
    case (rd_addr)
      8'h00: rd_data = key;
      8'h08: rd_data = cycles[31:0];
      8'h0c: rd_data = cycles[63:32];
      default: `KAVREL_AXIL_READ_DECODE_ERROR
    endcase
  end

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      key <= 0;
      cycles <= 0;
    end else begin
      if (wr && wr_addr == 8'h00) key <= wr_data;
      cycles <= cycles + 1;
    end
  end

  // One register stage per stream, taking an element whenever its output is free
  // or leaves in the same cycle.
  assign s_A_tready = !m_AOut_tvalid || m_AOut_tready;
  assign s_B_tready = !m_BOut_tvalid || m_BOut_tready;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      m_AOut_tvalid <= 0;
      m_BOut_tvalid <= 0;
    end else begin
      if (s_A_tvalid && s_A_tready) begin
        m_AOut_tdata <= s_A_tdata ^ {8{key}};
        m_AOut_tvalid <= 1;
      end else if (m_AOut_tready) m_AOut_tvalid <= 0;
      if (s_B_tvalid && s_B_tready) begin
        for (int i = 0; i < 8; i++) m_BOut_tdata[32*i+:32] <= s_B_tdata[32*i+:32] + 1;
        m_BOut_tvalid <= 1;
      end else if (m_BOut_tready) m_BOut_tvalid <= 0;
    end
  end
  assign irq = 0;
  wire unused = &{1'b0, rd, wr_strb};
endmodule
