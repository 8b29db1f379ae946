/* Stand-in for an analytics library: loading it must not run anything of ours. */
int kivo_qm_dummy_marker(void) { return 42; }
