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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace dz::testing {

// The text OCR reads in `region` of `screen`, "" when nothing is read or tesseract cannot
// run. `pageSegmentation` is tesseract's --psm: 7 for one line, 6 for a block of lines.
inline std::string screenText(const QImage& screen, const QRect& region, int pageSegmentation = 7) {
    // Screen text is a dozen pixels high; OCR wants letters some tens of pixels high, dark
    // on light. The grey and the scaling are done here, pixel by pixel: Qt converts and
    // scales large images on threads of its pool, and ThreadSanitizer stops a program that
    // starts threads once it has started a child (the editor).
    constexpr int kScale = 4;
    const QImage crop = screen.copy(region);
    const int width = crop.width(), height = crop.height();
    if (width == 0 || height == 0) return {};
    std::vector<int> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    long long sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = qGray(crop.pixel(x, y));
            grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = value;
            sum += value;
        }
    }
    const bool darkGround = sum / (static_cast<long long>(width) * height) < 128;
    const auto at = [&](int x, int y) {
        const int value = grey[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(std::clamp(x, 0, width - 1))];
        return darkGround ? 255 - value : value;
    };
    // Bilinear, so that the letters' edges stay smooth.
    QImage scaled(width * kScale, height * kScale, QImage::Format_Grayscale8);
    for (int y = 0; y < scaled.height(); ++y) {
        uchar* line = scaled.scanLine(y);
        const double sy = (y + 0.5) / kScale - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < scaled.width(); ++x) {
            const double sx = (x + 0.5) / kScale - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            const double fx = sx - x0;
            const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
            const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
            line[x] = static_cast<uchar>(std::lround(top * (1 - fy) + bottom * fy));
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "PNG");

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
