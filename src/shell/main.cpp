#include "src/shell/gtk/app_main.hpp"

int main(int argc, char** argv) { return pellix::shell::app_main(argc, argv); }
