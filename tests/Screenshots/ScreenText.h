#pragma once
// The words a person reads in a part of a screenshot, as the screenshot and program tests
// check them: read by OCR (the tesseract command) and compared on a form that OCR's usual
// slips do not change.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace dz::testing {

// The text OCR reads in `region` of `screen`, "" when nothing is read or tesseract cannot
// run. `pageSegmentation` is tesseract's --psm: 7 for one line, 6 for a block of lines.
inline std::string screenText(const QImage& screen, const QRect& region, int pageSegmentation = 7) {
    // Screen text is a dozen pixels high; OCR wants letters some tens of pixels high, dark
    // on light.
    constexpr int kScale = 4;
    QImage crop = screen.copy(region).convertToFormat(QImage::Format_Grayscale8);
    long long sum = 0;
    for (int y = 0; y < crop.height(); ++y) {
        const uchar* line = crop.constScanLine(y);
        for (int x = 0; x < crop.width(); ++x) sum += line[x];
    }
    const long long pixels = static_cast<long long>(crop.width()) * crop.height();
    if (pixels == 0) return {};
    if (sum / pixels < 128) crop.invertPixels();
    crop = crop.scaled(crop.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    crop.save(&buffer, "PNG");

    QProcess tesseract;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One thread: the tests share the machine with builds and other tests.
    environment.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(environment);
    tesseract.start("tesseract", {"stdin", "stdout", "-l", "eng", "--psm", QString::number(pageSegmentation)});
    if (!tesseract.waitForStarted(5000)) return {};
    tesseract.write(png);
    tesseract.closeWriteChannel();
    if (!tesseract.waitForFinished(30000) || tesseract.exitCode() != 0) return {};
    return tesseract.readAllStandardOutput().trimmed().toStdString();
}

// `text` in lower case, letters and digits only, with the letters OCR takes for one
// another made one: "I", "l", "1" and "|" are "l"; "O" and "0" are "o".
inline std::string ocrForm(std::string_view text) {
    std::string form;
    for (const char raw : text) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (c == 'i' || c == '1' || c == '|' || c == '!') {
            form += 'l';
        } else if (c == '0') {
            form += 'o';
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            form += c;
        }
    }
    return form;
}

// Whether `read` holds each of `phrases`, in that order, compared in their OCR form.
inline bool readsPhrases(std::string_view read, const std::vector<std::string>& phrases) {
    const std::string form = ocrForm(read);
    std::size_t from = 0;
    for (const std::string& phrase : phrases) {
        const std::size_t at = form.find(ocrForm(phrase), from);
        if (at == std::string::npos) return false;
        from = at + ocrForm(phrase).size();
    }
    return true;
}

}  // namespace dz::testing
