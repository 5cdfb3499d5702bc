// Streams in both directions, for the FIFO tests. Every U32 from In leaves on Out
// plus Add; every 12-byte element from Wide leaves on WideOut unchanged. While
// the pseudo-random bits of a 16-bit LFSR meet StallMask, In and Wide hold
// TREADY low, so the adapter sees back-pressure in stretches.
//   0x00 Add       U32 control
//   0x04 StallMask U32 control (low 16 bits)
//   0x08 Count     U32 indicator: elements taken from In since reset
module stream (
    input  logic        clk,
    input  logic        rst_n,
    input  logic [3:0]  s_axil_awaddr,
    input  logic        s_axil_awvalid,
    output logic        s_axil_awready,
    input  logic [31:0] s_axil_wdata,
    input  logic [3:0]  s_axil_wstrb,
    input  logic        s_axil_wvalid,
    output logic        s_axil_wready,
    output logic [1:0]  s_axil_bresp,
    output logic        s_axil_bvalid,
    input  logic        s_axil_bready,
    input  logic [3:0]  s_axil_araddr,
    input  logic        s_axil_arvalid,
    output logic        s_axil_arready,
    output logic [31:0] s_axil_rdata,
    output logic [1:0]  s_axil_rresp,
    output logic        s_axil_rvalid,
    input  logic        s_axil_rready,

    input  logic [31:0] s_In_tdata,
    input  logic        s_In_tvalid,
    output logic        s_In_tready,
    output logic [31:0] m_Out_tdata,
    output logic        m_Out_tvalid,
    input  logic        m_Out_tready,

    input  logic [95:0] s_Wide_tdata,
    input  logic        s_Wide_tvalid,
    output logic        s_Wide_tready,
    output logic [95:0] m_WideOut_tdata,
    output logic        m_WideOut_tvalid,
    input  logic        m_WideOut_tready
);
  logic [31:0] add, count;
  logic [15:0] mask, lfsr;
  wire stall = (lfsr & mask) != 0;

  wire write_now = s_axil_awvalid && s_axil_wvalid && !s_axil_bvalid;
  assign s_axil_awready = write_now;
  assign s_axil_wready = write_now;
  assign s_axil_bresp = 2'b00;
  assign s_axil_arready = !s_axil_rvalid;
  assign s_axil_rresp = 2'b00;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      add <= 0;
      mask <= 0;
      s_axil_bvalid <= 0;
      s_axil_rvalid <= 0;
      s_axil_rdata <= 0;
    end else begin
      if (write_now) begin
        if (s_axil_awaddr == 4'h0) add <= s_axil_wdata;
        if (s_axil_awaddr == 4'h4) mask <= s_axil_wdata[15:0];
        s_axil_bvalid <= 1;
      end else if (s_axil_bready) begin
        s_axil_bvalid <= 0;
      end
      if (s_axil_arvalid && s_axil_arready) begin
        s_axil_rvalid <= 1;
        case (s_axil_araddr)
          4'h0: s_axil_rdata <= add;
          4'h4: s_axil_rdata <= 32'(mask);
          default: s_axil_rdata <= count;
        endcase
      end else if (s_axil_rready) begin
        s_axil_rvalid <= 0;
      end
    end
  end

  always_ff @(posedge clk) begin
    if (!rst_n) lfsr <= 16'hACE1;
    else lfsr <= {lfsr[14:0], lfsr[15] ^ lfsr[13] ^ lfsr[12] ^ lfsr[10]};
  end

  assign s_In_tready = (!m_Out_tvalid || m_Out_tready) && !stall;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      m_Out_tvalid <= 0;
      m_Out_tdata <= 0;
      count <= 0;
    end else if (s_In_tvalid && s_In_tready) begin
      m_Out_tvalid <= 1;
      m_Out_tdata <= s_In_tdata + add;
      count <= count + 1;
    end else if (m_Out_tready) begin
      m_Out_tvalid <= 0;
    end
  end

  assign s_Wide_tready = (!m_WideOut_tvalid || m_WideOut_tready) && !stall;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      m_WideOut_tvalid <= 0;
      m_WideOut_tdata <= 0;
    end else if (s_Wide_tvalid && s_Wide_tready) begin
      m_WideOut_tvalid <= 1;
      m_WideOut_tdata <= s_Wide_tdata;
    end else if (m_WideOut_tready) begin
      m_WideOut_tvalid <= 0;
    end
  end

  wire unused = &{1'b0, s_axil_wstrb};
endmodule
