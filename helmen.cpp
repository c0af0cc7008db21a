// helmen: writes the suite's launcher batch files and its order form, with
// the English texts.
#include "helm.h"
#include "helm_en.h"
#include "help.h"
#include "program.h"

// Only whether an argument is given counts.
static int work(int argc, char*[]) {
    using namespace helm_text;
    return helm::run(argc, helm::Texts{gogo_bat, go31_bat, godos_bat, odrform_txt});
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::helmen);
}
