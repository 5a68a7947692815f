#include "shell_app/run_shell.h"

int main(int argc, char** argv) { shell_app::run_shell(argc, argv); }
