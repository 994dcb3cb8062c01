// An inline function and a template: every object that uses them carries a
// copy in its own group, and the link keeps one.
inline int twice(int x) {
  return 2 * x;
}
template <typename T>
T thrice(T x) {
  return 3 * x;
}
int from_other(int x);
