// helmja: writes the suite's launcher batch files and its order form, with
// the Japanese texts.
#include "helm.h"
#include "helm_ja.h"

int main(int argc, char* argv[]) {
    static_cast<void>(argv);  // only whether an argument is given counts
    using namespace helm_text;
    return helm::run(argc, helm::Texts{gogo_bat, go31_bat, godos_bat, odrform_txt});
}
