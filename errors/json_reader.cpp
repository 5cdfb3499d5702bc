// The JSON reader lands here.
