// Streams in both directions, for the FIFO tests. Every U32 from In leaves on Out
// plus Add; every 12-byte element from Wide leaves on WideOut unchanged. While
// the pseudo-random bits of a 16-bit LFSR meet StallMask, In and Wide hold
// TREADY low, so the adapter sees back-pressure in stretches.
//   0x00 Add       U32 control
//   0x04 StallMask U32 control (low 16 bits)
//   0x08 Count     U32 indicator: elements taken from In since reset
`include "kavrel_axi.svh"

module stream (
    input logic clk,
    input logic rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(4),
    `KAVREL_AXIS_SLAVE_PORTS(In, 32),
    `KAVREL_AXIS_MASTER_PORTS(Out, 32),
    `KAVREL_AXIS_SLAVE_PORTS(Wide, 96),
    `KAVREL_AXIS_MASTER_PORTS(WideOut, 96)
);
  logic [31:0] add, count;
  logic [15:0] mask, lfsr;
  wire stall = (lfsr & mask) != 0;

  `KAVREL_AXIL_REGISTERS(4);
  assign wr_resp = `KAVREL_AXI_OKAY;
  assign rd_resp = `KAVREL_AXI_OKAY;
  always_comb
    case (rd_addr)
      4'h0: rd_data = add;
      4'h4: rd_data = 32'(mask);
      default: rd_data = count;
    endcase
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      add <= 0;
      mask <= 0;
    end else if (wr) begin
      if (wr_addr == 4'h0) add <= wr_data;
      if (wr_addr == 4'h4) mask <= wr_data[15:0];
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

  wire unused = &{1'b0, wr_strb, rd};
endmodule
