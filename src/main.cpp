#include "cmd/execute.h"

int main(int argc, char** argv) { return brenvik::cmd::Execute(argc, argv); }
