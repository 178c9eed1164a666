#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyMovies.h"
#include "Platform/Linux/PortalScreenStream.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11ScreenStream.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxTape()
{
    install<MovieWriter>(std::make_shared<LazyMovieWriter>());
    install<MovieReader>(std::make_shared<LazyMovieReader>());
    // Xwayland shows an X client neither the other applications' windows nor the screen: the
    // desktop's portal casts it there.
    if (SessionType::isWayland())
        install<ScreenStream>(std::make_shared<PortalScreenStream>());
    else
        install<ScreenStream>(std::make_shared<X11ScreenStream>());
}
} // namespace Platform
