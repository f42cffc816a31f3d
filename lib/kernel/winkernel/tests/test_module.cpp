// A module with one entry point, for the loader tests.
extern "C" __attribute__((visibility("default"))) int kestrel_test_answer()
{
    return 42;
}
