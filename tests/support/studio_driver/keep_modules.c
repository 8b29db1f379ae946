/* Preloaded into the studio's children in a leak-checking (ASan) build only:
 * modules stay loaded until the process ends, so that the leak report at exit
 * can still name the functions of a plug-in that libobs has already unloaded
 * (and a suppression can name its library). */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
