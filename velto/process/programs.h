// The two programs, each whole: a build links each alone, or both as one executable that
// serves under either name (one copy of libcurl and OpenSSL instead of two, for a small image).
#pragma once

namespace velto {

int VeltoProgram(int argc, char** argv);
int CheckProgram(int argc, char** argv);

}  // namespace velto
