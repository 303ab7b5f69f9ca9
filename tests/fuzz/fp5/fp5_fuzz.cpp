// .fp5 models: the text parser, without OpenGL.
#include "fuzzinput.h"

#include "render/model.h"

namespace {
// A Model whose load reports failure without reading; here it only serves as the record that
// parseFP5 fills.
class ParsedModel : public Model {
public:
    bool load(const std::string&) override { return false; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParsedModel model;
    unsigned failedLine = 0;
    // The whole input goes to the parser as one string, NUL bytes included; neither the result nor
    // failedLine is checked afterwards.
    parseFP5(std::string(reinterpret_cast<const char*>(data), size), model, failedLine);
    return 0;
}
