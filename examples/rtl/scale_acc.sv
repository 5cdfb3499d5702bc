// Scale and accumulate: every I32 sample that arrives on the Input stream is
// multiplied by Gain and added to a running I64 sum, and each new sum leaves on
// the Output stream. Count counts the samples; when it reaches Threshold the
// CountReached interrupt (irq[0]) pulses for one cycle.
//
// Registers on the AXI4-Lite port (byte addresses):
//   0x00 Gain      I32 control,   reset 1
//   0x04 Count     U32 indicator
//   0x08 Threshold U32 control,   reset 0 (no interrupt)
//   0x10 Sum       I64 indicator, low word at 0x10, high word at 0x14
//   0x18 Cycles    U64 indicator: clock cycles since reset (0x18 low, 0x1c high)
// A write to an indicator gets SLVERR, an address outside the map DECERR.
`include "kavrel_axi.svh"

module scale_acc (
    input  logic       clk,
    input  logic       rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(8),
    `KAVREL_AXIS_SLAVE_PORTS(Input, 32),
    `KAVREL_AXIS_MASTER_PORTS(Output, 64),
    output logic [0:0] irq
);
  logic signed [31:0] gain;
  logic [31:0] threshold;
  logic [31:0] count;
  logic signed [63:0] sum;
  logic [63:0] cycles;

  // -- registers: one-cycle accesses through the shared AXI4-Lite slave --------
  `KAVREL_AXIL_REGISTERS(8);

  function automatic logic [31:0] merge(input logic [31:0] old, input logic [31:0] data,
                                        input logic [3:0] strobes);
    for (int i = 0; i < 4; i++) if (strobes[i]) old[8*i+:8] = data[8*i+:8];
    return old;
  endfunction

  always_comb
    case (wr_addr)
      8'h00, 8'h08: wr_resp = `KAVREL_AXI_OKAY;
      8'h04, 8'h10, 8'h14, 8'h18, 8'h1c: wr_resp = `KAVREL_AXI_SLVERR;
      default: wr_resp = `KAVREL_AXI_DECERR;
    endcase
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      gain <= 1;
      threshold <= 0;
    end else if (wr) begin
      if (wr_addr == 8'h00) gain <= merge(gain, wr_data, wr_strb);
      if (wr_addr == 8'h08) threshold <= merge(threshold, wr_data, wr_strb);
    end
  end

  always_comb begin
    rd_resp = `KAVREL_AXI_OKAY;
    case (rd_addr)
      8'h00: rd_data = gain;
      8'h04: rd_data = count;
      8'h08: rd_data = threshold;
      8'h10: rd_data = sum[31:0];
      8'h14: rd_data = sum[63:32];
      8'h18: rd_data = cycles[31:0];
      8'h1c: rd_data = cycles[63:32];
      default: `KAVREL_AXIL_READ_DECODE_ERROR
    endcase
  end
  wire unused = &{1'b0, rd};

  always_ff @(posedge clk) begin
    if (!rst_n) cycles <= 0;
    else cycles <= cycles + 1;
  end

  // -- the pipeline: one sample per cycle while the output is drained -----------
  assign s_Input_tready = !m_Output_tvalid || m_Output_tready;
  wire take = s_Input_tvalid && s_Input_tready;
  wire signed [63:0] next_sum = sum + 64'(signed'(s_Input_tdata)) * 64'(gain);

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      sum <= 0;
      count <= 0;
      m_Output_tvalid <= 0;
      m_Output_tdata <= 0;
      irq <= 0;
    end else begin
      irq <= 0;
      if (take) begin
        sum <= next_sum;
        m_Output_tdata <= next_sum;
        m_Output_tvalid <= 1;
        count <= count + 1;
        if (threshold != 0 && count + 1 == threshold) irq <= 1;
      end else if (m_Output_tready) begin
        m_Output_tvalid <= 0;
      end
    end
  end
endmodule
