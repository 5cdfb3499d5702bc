// Register-heavy: 32 words of state, each stepped every cycle from itself, its
// neighbour and Seed, readable on the register port. No streams: the cost is the
// design's own evaluation and the adapter's work per cycle around it.
//   0x00 Seed    U32 control
//   0x08 Cycles  U64 indicator: clock cycles since reset
//   0x10 State   U32[32] indicator
`include "kavrel_axi.svh"

module bench_regs (
    input  logic       clk,
    input  logic       rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(8),
    output logic [0:0] irq
);
  logic [31:0] seed;
  logic [63:0] cycles;
  logic [31:0] state[32];

  `KAVREL_AXIL_REGISTERS(8);

  assign wr_resp = wr_addr == 8'h00 ? `KAVREL_AXI_OKAY : `KAVREL_AXI_SLVERR;
  always_comb begin
    rd_resp = `KAVREL_AXI_OKAY;
    if (rd_addr == 8'h00) rd_data = seed;
    else if (rd_addr == 8'h08) rd_data = cycles[31:0];
    else if (rd_addr == 8'h0c) rd_data = cycles[63:32];
    else if (rd_addr >= 8'h10 && rd_addr < 8'h90) rd_data = state[rd_addr[6:2]-5'd4];
    else `KAVREL_AXIL_READ_DECODE_ERROR
  end

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      seed <= 32'h9E3779B9;
      cycles <= 0;
      for (int i = 0; i < 32; i++) state[i] <= i;
    end else begin
      if (wr && wr_addr == 8'h00) seed <= wr_data;
      cycles <= cycles + 1;
      for (int i = 0; i < 32; i++)
        state[i] <= {state[i][26:0], state[i][31:27]} ^ (state[(i+1)%32] + seed);
    end
  end
  assign irq = 0;
  wire unused = &{1'b0, rd, wr_strb};
endmodule
