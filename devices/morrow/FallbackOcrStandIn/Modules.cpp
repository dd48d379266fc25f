// A stand-in for one of the outside modules that must load beside the fallback recogniser: nothing
// is looked up in it, so it holds nothing.
namespace {
[[maybe_unused]] const char kModule[] = "fallback recognition companion";
}
