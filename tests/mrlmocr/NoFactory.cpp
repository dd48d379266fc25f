// A magnetic decoder library that loads but has no factory.
extern "C" __attribute__((visibility("default"))) int MrlMicrNoFactoryMarker() {
    return 1;
}
