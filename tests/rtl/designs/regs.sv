// A register file on the AXI4-Lite port, for the register tests: 24 words of
// byte-strobed storage (0x00..0x5f, zero after reset) and a few special words.
//   0x60 Magic   read: 0x5EED0000 plus the writes taken since reset
//   0x64 Locked  writes get SLVERR
//   0x68 Hang    reads are taken and never answered
//   anything else at or above 0x6c gets DECERR
`include "kavrel_axi.svh"

module regs (
    input  logic       clk,
    input  logic       rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(9),
    input  logic [2:0] s_axil_awprot,
    input  logic [2:0] s_axil_arprot
);
  localparam int WORDS = 24;
  logic [31:0] mem[WORDS];
  logic [15:0] writes;
  logic hung;

  // Address and data are taken in separate cycles, so that each handshake counts.
  logic [8:0] aw;
  logic have_aw, have_w;
  logic [31:0] wd;
  logic [3:0] ws;
  assign s_axil_awready = !have_aw && !s_axil_bvalid;
  assign s_axil_wready = have_aw && !have_w && !s_axil_bvalid;

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      for (int i = 0; i < WORDS; i++) mem[i] <= 0;
      writes <= 0;
      have_aw <= 0;
      have_w <= 0;
      s_axil_bvalid <= 0;
      s_axil_bresp <= 0;
    end else begin
      if (s_axil_awvalid && s_axil_awready) begin
        aw <= s_axil_awaddr;
        have_aw <= 1;
      end
      if (s_axil_wvalid && s_axil_wready) begin
        wd <= s_axil_wdata;
        ws <= s_axil_wstrb;
        have_w <= 1;
      end
      if (have_aw && have_w && !s_axil_bvalid) begin
        have_aw <= 0;
        have_w <= 0;
        s_axil_bvalid <= 1;
        s_axil_bresp <= 2'b00;
        if (aw < 9'(4 * WORDS)) begin
          for (int b = 0; b < 4; b++)
            if (ws[b]) mem[aw[6:2]][8*b+:8] <= wd[8*b+:8];
          writes <= writes + 1;
        end else if (aw == 9'h64) begin
          s_axil_bresp <= 2'b10;
        end else begin
          s_axil_bresp <= 2'b11;
        end
      end else if (s_axil_bvalid && s_axil_bready) begin
        s_axil_bvalid <= 0;
      end
    end
  end

  assign s_axil_arready = !s_axil_rvalid && !hung;
  always_ff @(posedge clk) begin
    if (!rst_n) begin
      s_axil_rvalid <= 0;
      s_axil_rdata <= 0;
      s_axil_rresp <= 0;
      hung <= 0;
    end else if (s_axil_arvalid && s_axil_arready) begin
      s_axil_rresp <= 2'b00;
      s_axil_rdata <= 0;
      if (s_axil_araddr < 9'(4 * WORDS)) begin
        s_axil_rdata <= mem[s_axil_araddr[6:2]];
        s_axil_rvalid <= 1;
      end else if (s_axil_araddr == 9'h60) begin
        s_axil_rdata <= 32'h5EED0000 | 32'(writes);
        s_axil_rvalid <= 1;
      end else if (s_axil_araddr == 9'h68) begin
        hung <= 1;
      end else begin
        s_axil_rresp <= 2'b11;
        s_axil_rvalid <= 1;
      end
    end else if (s_axil_rvalid && s_axil_rready) begin
      s_axil_rvalid <= 0;
    end
  end

  wire unused = &{1'b0, s_axil_awprot, s_axil_arprot, s_axil_araddr[1:0]};
endmodule
