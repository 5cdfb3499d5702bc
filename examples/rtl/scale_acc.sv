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
module scale_acc (
    input  logic        clk,
    input  logic        rst_n,

    input  logic [7:0]  s_axil_awaddr,
    input  logic        s_axil_awvalid,
    output logic        s_axil_awready,
    input  logic [31:0] s_axil_wdata,
    input  logic [3:0]  s_axil_wstrb,
    input  logic        s_axil_wvalid,
    output logic        s_axil_wready,
    output logic [1:0]  s_axil_bresp,
    output logic        s_axil_bvalid,
    input  logic        s_axil_bready,
    input  logic [7:0]  s_axil_araddr,
    input  logic        s_axil_arvalid,
    output logic        s_axil_arready,
    output logic [31:0] s_axil_rdata,
    output logic [1:0]  s_axil_rresp,
    output logic        s_axil_rvalid,
    input  logic        s_axil_rready,

    input  logic [31:0] s_Input_tdata,
    input  logic        s_Input_tvalid,
    output logic        s_Input_tready,

    output logic [63:0] m_Output_tdata,
    output logic        m_Output_tvalid,
    input  logic        m_Output_tready,

    output logic [0:0]  irq
);
  localparam logic [1:0] OKAY = 2'b00, SLVERR = 2'b10, DECERR = 2'b11;

  logic signed [31:0] gain;
  logic [31:0] threshold;
  logic [31:0] count;
  logic signed [63:0] sum;
  logic [63:0] cycles;

  // -- register port: a write is taken when address and data are both there -----
  wire write_now = s_axil_awvalid && s_axil_wvalid && !s_axil_bvalid;
  assign s_axil_awready = write_now;
  assign s_axil_wready  = write_now;

  function automatic logic [31:0] merge(input logic [31:0] old, input logic [31:0] data,
                                        input logic [3:0] strobes);
    for (int i = 0; i < 4; i++) if (strobes[i]) old[8*i+:8] = data[8*i+:8];
    return old;
  endfunction

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      gain <= 1;
      threshold <= 0;
      s_axil_bvalid <= 0;
      s_axil_bresp <= OKAY;
    end else if (write_now) begin
      s_axil_bvalid <= 1;
      s_axil_bresp <= OKAY;
      case (s_axil_awaddr)
        8'h00: gain <= merge(gain, s_axil_wdata, s_axil_wstrb);
        8'h08: threshold <= merge(threshold, s_axil_wdata, s_axil_wstrb);
        8'h04, 8'h10, 8'h14, 8'h18, 8'h1c: s_axil_bresp <= SLVERR;
        default: s_axil_bresp <= DECERR;
      endcase
    end else if (s_axil_bready) begin
      s_axil_bvalid <= 0;
    end
  end

  assign s_axil_arready = !s_axil_rvalid;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      s_axil_rvalid <= 0;
      s_axil_rdata <= 0;
      s_axil_rresp <= OKAY;
    end else if (s_axil_arvalid && s_axil_arready) begin
      s_axil_rvalid <= 1;
      s_axil_rresp <= OKAY;
      case (s_axil_araddr)
        8'h00: s_axil_rdata <= gain;
        8'h04: s_axil_rdata <= count;
        8'h08: s_axil_rdata <= threshold;
        8'h10: s_axil_rdata <= sum[31:0];
        8'h14: s_axil_rdata <= sum[63:32];
        8'h18: s_axil_rdata <= cycles[31:0];
        8'h1c: s_axil_rdata <= cycles[63:32];
        default: begin
          s_axil_rdata <= 0;
          s_axil_rresp <= DECERR;
        end
      endcase
    end else if (s_axil_rready) begin
      s_axil_rvalid <= 0;
    end
  end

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
