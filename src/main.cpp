#include "shell_app/run_shell.h"

int main(int argc, char** argv) { tolve::shell_app::run_shell(argc, argv); }
