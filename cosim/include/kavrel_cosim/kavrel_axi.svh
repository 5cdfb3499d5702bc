// The port convention of Kavrel's RTL co-simulation, for a top module's port list,
// and a small AXI4-Lite slave that turns the register port into one-cycle
// register reads and writes. kavrel_add_rtl_model puts this folder on the
// include path:
//
//   `include "kavrel_axi.svh"
//   module my_top (
//       input logic clk, input logic rst_n,
//       `KAVREL_AXIL_SLAVE_PORTS(8),
//       `KAVREL_AXIS_SLAVE_PORTS(Input, 32),
//       `KAVREL_AXIS_MASTER_PORTS(Output, 64));
`ifndef KAVREL_AXI_SVH
`define KAVREL_AXI_SVH

// The register port, s_axil_*, with ADDR_BITS-bit addresses and 32-bit data.
`define KAVREL_AXIL_SLAVE_PORTS(ADDR_BITS) \
    input  logic [(ADDR_BITS)-1:0] s_axil_awaddr, \
    input  logic                   s_axil_awvalid, \
    output logic                   s_axil_awready, \
    input  logic [31:0]            s_axil_wdata, \
    input  logic [3:0]             s_axil_wstrb, \
    input  logic                   s_axil_wvalid, \
    output logic                   s_axil_wready, \
    output logic [1:0]             s_axil_bresp, \
    output logic                   s_axil_bvalid, \
    input  logic                   s_axil_bready, \
    input  logic [(ADDR_BITS)-1:0] s_axil_araddr, \
    input  logic                   s_axil_arvalid, \
    output logic                   s_axil_arready, \
    output logic [31:0]            s_axil_rdata, \
    output logic [1:0]             s_axil_rresp, \
    output logic                   s_axil_rvalid, \
    input  logic                   s_axil_rready

// The port of a host-to-target FIFO (the design takes elements) and of a
// target-to-host FIFO (the design hands them over), BITS wide.
`define KAVREL_AXIS_SLAVE_PORTS(FIFO, BITS) \
    input  logic [(BITS)-1:0] s_``FIFO``_tdata, \
    input  logic              s_``FIFO``_tvalid, \
    output logic              s_``FIFO``_tready
`define KAVREL_AXIS_MASTER_PORTS(FIFO, BITS) \
    output logic [(BITS)-1:0] m_``FIFO``_tdata, \
    output logic              m_``FIFO``_tvalid, \
    input  logic              m_``FIFO``_tready

// The responses.
`define KAVREL_AXI_OKAY 2'b00
`define KAVREL_AXI_SLVERR 2'b10
`define KAVREL_AXI_DECERR 2'b11

// The answer to a read of an address outside the register map, as a statement
// of the always_comb that gives rd_data and rd_resp: no data, DECERR.
`define KAVREL_AXIL_READ_DECODE_ERROR \
    begin \
      rd_data = 0; \
      rd_resp = `KAVREL_AXI_DECERR; \
    end

// In a top module whose port list holds `KAVREL_AXIL_SLAVE_PORTS(WIDTH): the
// register side of kavrel_axil_slave (below) declared and connected, so that the
// design only gives wr_resp, rd_data and rd_resp and uses the rest:
//   `KAVREL_AXIL_REGISTERS(8);
//   assign wr_resp = wr_addr == 8'h00 ? `KAVREL_AXI_OKAY : `KAVREL_AXI_SLVERR;
`define KAVREL_AXIL_REGISTERS(WIDTH) \
    logic wr, rd; \
    logic [(WIDTH)-1:0] wr_addr, rd_addr; \
    logic [31:0] wr_data, rd_data; \
    logic [3:0] wr_strb; \
    logic [1:0] wr_resp, rd_resp; \
    kavrel_axil_slave #(.ADDR_BITS(WIDTH)) axil (.*)

// The register port as one-cycle accesses. A write is taken in the cycle its
// address and data are both there (wr high, with wr_addr, wr_data, wr_strb), and
// answered with wr_resp of that cycle. A read is taken in the cycle its address
// comes (rd high, with rd_addr) and answered in the next with rd_data and
// rd_resp of the cycle it was taken. `KAVREL_AXIL_REGISTERS connects it in a top
// module whose port list holds `KAVREL_AXIL_SLAVE_PORTS.
module kavrel_axil_slave #(
    parameter int ADDR_BITS = 8
) (
    input logic clk,
    input logic rst_n,
    `KAVREL_AXIL_SLAVE_PORTS(ADDR_BITS),
    output logic                 wr,
    output logic [ADDR_BITS-1:0] wr_addr,
    output logic [31:0]          wr_data,
    output logic [3:0]           wr_strb,
    input  logic [1:0]           wr_resp,
    output logic                 rd,
    output logic [ADDR_BITS-1:0] rd_addr,
    input  logic [31:0]          rd_data,
    input  logic [1:0]           rd_resp
);
  assign wr = s_axil_awvalid && s_axil_wvalid && !s_axil_bvalid;
  assign s_axil_awready = wr;
  assign s_axil_wready = wr;
  assign wr_addr = s_axil_awaddr;
  assign wr_data = s_axil_wdata;
  assign wr_strb = s_axil_wstrb;
  assign s_axil_arready = !s_axil_rvalid;
  assign rd = s_axil_arvalid && s_axil_arready;
  assign rd_addr = s_axil_araddr;

  always_ff @(posedge clk) begin
    if (!rst_n) begin
      s_axil_bvalid <= 0;
      s_axil_bresp <= `KAVREL_AXI_OKAY;
      s_axil_rvalid <= 0;
      s_axil_rdata <= 0;
      s_axil_rresp <= `KAVREL_AXI_OKAY;
    end else begin
      if (wr) begin
        s_axil_bvalid <= 1;
        s_axil_bresp <= wr_resp;
      end else if (s_axil_bready) begin
        s_axil_bvalid <= 0;
      end
      if (rd) begin
        s_axil_rvalid <= 1;
        s_axil_rdata <= rd_data;
        s_axil_rresp <= rd_resp;
      end else if (s_axil_rready) begin
        s_axil_rvalid <= 0;
      end
    end
  end
endmodule

`endif
