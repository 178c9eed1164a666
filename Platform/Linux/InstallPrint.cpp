#include "Platform/Linux/CupsPrinting.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxPrint()
{
    install<Printing>(std::make_shared<CupsPrinting>());
    install<PdfAssembler>(std::make_shared<QpdfAssembler>());
}
} // namespace Platform
