/*
 * Parses one quoted value and exits 0 only if its leading space survived.
 */
#include <quire/quire.h>

#include <iostream>

int main() {
  quire::Quire q;
  q.SetData("[s]\nk = \" v\"");
  std::cout << q.GetString("s", "k") << "|" << q.String() << "\n";
  return q.GetString("s", "k") == " v" ? 0 : 1;
}
