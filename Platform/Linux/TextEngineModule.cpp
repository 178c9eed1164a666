// The entry point of the text engine module that LazyTextRecognizer loads.
#include "Platform/Linux/TesseractTextRecognizer.h"

extern "C" __attribute__((visibility("default"))) TextRecognizer* kettlewing_text_engine_create()
{
    return new TesseractTextRecognizer();
}
