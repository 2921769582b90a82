// The program that makes a precompiled header the test programs reuse; it does nothing itself.
int main() { return 0; }
