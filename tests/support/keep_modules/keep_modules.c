/* Preloaded into a studio under a leak check only: modules stay loaded until
 * the process ends, so that the leak report at exit can still name the
 * functions of a plug-in that libobs has already unloaded. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
