// A driver's service library for the tests: its functions are the test double's,
// which it links, so that the tests script and watch the driver through the double.
