module narrow (input logic clk, input logic rst_n, input logic [3:0] a, output logic [7:0] y);
  always_ff @(posedge clk) y <= rst_n ? a : 8'd0;
endmodule
