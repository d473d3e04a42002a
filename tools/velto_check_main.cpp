/*
 * Runs CheckProgram as its own executable; its return value becomes the exit status.
 */
#include "velto/process/programs.h"

int main(int argc, char** argv) { return velto::CheckProgram(argc, argv); }
