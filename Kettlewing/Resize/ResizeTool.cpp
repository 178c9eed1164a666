/*
 * Connects the image resizer to the rest of the app: it keeps the remembered options in the
 * defaults, opens windows on whichever paths are pictures, and registers the tool. The panel's row
 * and the file manager's request both end in openResize, which does the filtering. A run works on
 * its own thread, calls the engine once per picture and sends its reports back through the run
 * object's event queue. The stop flag is the one thing the worker reads from the run directly, so
 * it is atomic.
 */
#include "Kettlewing/Resize/ResizeTool.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Resize/ResizeEngine.h"
#include "Kettlewing/Resize/ResizeView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "KettlewingKit/Resize/Resizer.h"
#include "Platform/Defaults.h"
#include "Platform/FileOperations.h"
#include "Platform/ImageResizer.h"
#include "Platform/Platform.h"
#include "Platform/Trash.h"

#include <QFile>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QThread>

namespace fs = std::filesystem;

ResizeTool& ResizeTool::shared()
{
    static QPointer<ResizeTool> tool;
    return SharedObjects::one(tool, [] { return new ResizeTool; });
}

ResizeOptions ResizeTool::resizeOptions() const
{
    return ResizeOptions::fromJson(Platform::get<Defaults>().value(QString::fromLatin1(optionsKey)))
        .value_or(ResizeOptions());
}

void ResizeTool::setResizeOptions(const ResizeOptions& options)
{
    Platform::get<Defaults>().setValue(QString::fromLatin1(optionsKey), options.toJson());
}

bool ResizeTool::isImage(const fs::path& path)
{
    // The file is never opened here: the lookup uses a made-up name, so "png" is asked about as
    // "x.png". An extension can belong to several types, and one image type among them is enough.
    return Resizer::isImage(path, [](const std::string& extension) {
        static const QMimeDatabase types;
        for (const QMimeType& t :
             types.mimeTypesForFileName(QStringLiteral("x.") + QString::fromUtf8(extension)))
            if (t.name().startsWith(QLatin1String("image/"))) return true;
        return false;
    });
}

QWidget* ResizeTool::openResize(const std::vector<fs::path>& paths)
{
    std::vector<fs::path> pictures;
    for (const auto& p : paths)
        if (isImage(p)) pictures.push_back(p);
    if (pictures.empty()) return nullptr;
    return ToolWindows::show(
        QStringLiteral("Image Resizer"), QSize(520, 600),
        [pictures](const ToolWindows::Close& close) { return new ResizeView(pictures, close); },
        ToolWindows::Kind::dialog);
}

ResizeRun* ResizeRun::start(std::vector<fs::path> pictures, ResizeOptions options)
{
    auto* run = new ResizeRun;
    auto images = Platform::shared<ImageResizer>();
    auto files = Platform::shared<FileOperations>();
    auto trash = Platform::shared<Trash>();
    QThread* worker = QThread::create([run, pictures = std::move(pictures), options, images, files, trash] {
        bool stopped = false;
        for (size_t i = 0; i < pictures.size(); ++i) {
            // Looked at only between pictures. With five pictures and a stop raised during the
            // second, two outcomes are reported and finished carries true; raised during the last,
            // the loop simply ends and it carries false.
            if (run->m_stop) {
                stopped = true;
                break;
            }
            const ResizeOutcome outcome =
                ResizeEngine::resize(pictures[i], options, {*images, *files, *trash});
            // The outcome is copied into the event, because the worker's own is gone by the time
            // the run's thread emits the signal.
            QMetaObject::invokeMethod(
                run, [run, i, outcome] { emit run->pictureDone(int(i), outcome); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            run, [run, stopped] { emit run->finished(stopped); }, Qt::QueuedConnection);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Queued after the worker's last report, so every outcome reaches the window first.
    QObject::connect(run, &ResizeRun::finished, run, &QObject::deleteLater, Qt::QueuedConnection);
    worker->start();
    // The caller can still connect its slots now: the reports wait in the queue until its event
    // loop runs again.
    return run;
}

void chooseAndResize()
{
    // A cancelled dialog gives an empty list, for which openResize opens no window.
    const QStringList chosen = QFileDialog::getOpenFileNames(
        nullptr, QStringLiteral("Choose the pictures to resize."), QString(),
        QStringLiteral("Pictures (*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp "
                       "*.JPG *.JPEG *.PNG *.HEIC *.HEIF *.TIF *.TIFF *.GIF *.BMP *.WEBP)"));
    std::vector<fs::path> paths;
    for (const auto& name : chosen) {
        // Paths are made from the encoded bytes of the file name, the form the file system uses.
        const QByteArray bytes = QFile::encodeName(name);
        paths.emplace_back(std::string(bytes.constData(), size_t(bytes.size())));
    }
    ResizeTool::shared().openResize(paths);
}

void registerImageResizer(ToolRegistry& tools)
{
    ToolRegistration& resizer = tools.add(ToolID::imageResizer);
    resizer.run = [](Caddow&) { chooseAndResize(); };
    resizer.shortcutField = false;
    resizer.settingsCard = finderExtensionCard(ToolID::imageResizer);
    resizer.pane = [](Caddow&) { return new ResizerOptionsPage(); };
    resizer.menuRow = QStringLiteral("Resize Pictures…");
    resizer.finderActions = {QStringLiteral("resize")};
    resizer.finderRequest = [](const FinderRequest& request) {
        ResizeTool::shared().openResize({request.paths.begin(), request.paths.end()});
    };
}
