/* A shared library that is no plugin: it lacks the entry point. */
int kavrel_test_not_a_model(void) {
  return 42;
}
