module adder (
    input  logic clk, rst_n,
    input  logic [3:0] s_axil_awaddr, input logic s_axil_awvalid, output logic s_axil_awready,
    input  logic [31:0] s_axil_wdata, input logic [3:0] s_axil_wstrb,
    input  logic s_axil_wvalid, output logic s_axil_wready,
    output logic [1:0] s_axil_bresp, output logic s_axil_bvalid, input logic s_axil_bready,
    input  logic [3:0] s_axil_araddr, input logic s_axil_arvalid, output logic s_axil_arready,
    output logic [31:0] s_axil_rdata, output logic [1:0] s_axil_rresp,
    output logic s_axil_rvalid, input logic s_axil_rready,
    input  logic [31:0] s_In_tdata, input logic s_In_tvalid, output logic s_In_tready,
    output logic [31:0] m_Out_tdata, output logic m_Out_tvalid, input logic m_Out_tready);
  logic [31:0] bias, seen;
  wire write_now = s_axil_awvalid && s_axil_wvalid && !s_axil_bvalid;
  assign s_axil_awready = write_now;
  assign s_axil_wready = write_now;
  assign s_axil_bresp = 0;
  assign s_axil_rresp = 0;
  assign s_axil_arready = !s_axil_rvalid;
  always_ff @(posedge clk)
    if (!rst_n) begin
      bias <= 0; s_axil_bvalid <= 0; s_axil_rvalid <= 0;
    end else begin
      if (write_now) begin
        if (s_axil_awaddr == 0) bias <= s_axil_wdata;
        s_axil_bvalid <= 1;
      end else if (s_axil_bready) s_axil_bvalid <= 0;
      if (s_axil_arvalid && s_axil_arready) begin
        s_axil_rdata <= s_axil_araddr == 0 ? bias : seen;
        s_axil_rvalid <= 1;
      end else if (s_axil_rready) s_axil_rvalid <= 0;
    end
  assign s_In_tready = !m_Out_tvalid || m_Out_tready;
  always_ff @(posedge clk)
    if (!rst_n) begin
      m_Out_tvalid <= 0; seen <= 0;
    end else if (s_In_tvalid && s_In_tready) begin
      m_Out_tdata <= s_In_tdata + bias; m_Out_tvalid <= 1; seen <= seen + 1;
    end else if (m_Out_tready) m_Out_tvalid <= 0;
  wire unused = &{1'b0, s_axil_wstrb};
endmodule
