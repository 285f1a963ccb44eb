#include "export/PLIXExportText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/QOVCodePage.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

class TConvertingReader : public TKUVReaderSPSS {
public:
  explicit TConvertingReader(TPLIXTextLayout& layout) : Layout_(layout) {}
  void DoCase(std::string_view line) override { TKUVReaderSPSS::DoCase(Layout_.Convert(line)); }

private:
  TPLIXTextLayout& Layout_;
};

void LayOut(TQOVSPSSVarList& dict) {
  int column = 1;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    TQOVSPSSVar* v = dict.Items(i);
    v->SetPosition(column);
    column += v->Width;
  }
}

// Room for the seconds with every digit a double holds: 18 significant
// digits, the point and the sign.
constexpr int kFullDecimals = 9;
constexpr int kFullWidth = 40;
// A number written in place of a date text: its integer digits and decimals.
constexpr int kNumberWidth = 32;
// The shortest text of any double ("-2.2250738585072014E-308") fits.
constexpr int kShortestWidth = 24;

}  // namespace

std::unique_ptr<TPLIXTextLayout> TPLIXTextLayout::Create(const TQOVSPSSVarList& source, bool datesAsText, bool utf8,
                                                         TPLIXNumberText numbers) {
  if (numbers == TPLIXNumberText::AsShown) datesAsText = true;
  const bool sourceUtf8 = IsUtf8Encoding(source.Encoding);
  std::unique_ptr<TPLIXTextLayout> layout(new TPLIXTextLayout);
  layout->Input_ = CopyOf(source);
  layout->Output_ = utf8 ? Utf8Dictionary(source) : CopyOf(source);
  layout->SourceEncoding_ = source.Encoding;
  layout->SourceUtf8_ = sourceUtf8;
  layout->Epoch_ = DefaultDateEpoch();
  bool changes = utf8 && !sourceUtf8;
  for (std::size_t i = 0; i < source.Count(); ++i) {
    const TQOVSPSSVar& v = *source.Items(i);
    TQOVSPSSVar& in = *layout->Input_->Items(i);
    TQOVSPSSVar& out = *layout->Output_->Items(i);
    TKind kind = Copy;
    int type, width, decimals;
    if (datesAsText && DisplayFormatOf(v, type, width, decimals)) {
      kind = Date;
      in.Width = kFullWidth;
      in.Decimals = kFullDecimals;
      // A value the format has no text for, or whose text does not fit the
      // format (asterisks), is written as its number, with every digit.
      auto number = CopyOf(v);
      number->Width = kNumberWidth;
      number->Decimals = std::clamp(v.Decimals, 0, 16);
      layout->Numbers_.push_back(std::move(number));
      out.Width = std::max(width, kNumberWidth);
    } else if (numbers != TPLIXNumberText::Plain && !v.IsString) {
      // Decoded as the shortest text of the double, so that the text written
      // is made from the very value the file holds.
      kind = numbers == TPLIXNumberText::AsShown ? Shown : Full;
      const TSPSSPrintFormat shown = ShownFormatOf(v);
      out.Width = std::max(kShortestWidth, shown.Width);
      if (kind == Shown) {
        // The reader writes the shown text itself; the field's print format
        // is the shown one, so that it stays so in the wider field.
        in.Width = out.Width;
        in.Decimals = TQOVSPSSVar::kShownDecimals;
        in.PrintType = shown.Type;
        in.PrintWidth = shown.Width;
        in.PrintDecimals = shown.Decimals;
      } else {
        in.Width = kShortestWidth;
        in.Decimals = TQOVSPSSVar::kShortestDecimals;
      }
    } else if (utf8 && v.IsString) {
      kind = Text;
      // Each source byte gives at most three bytes of UTF-8 (U+FFFD for a byte that does not convert).
      out.Width = v.Width * 3;
    }
    if (kind != Copy) changes = true;
    layout->Fields_.push_back({kind, &v, kind == Date ? layout->Numbers_.back().get() : nullptr, 0, v.Width, 0, out.Width});
    if (kind == Shown) layout->Fields_.back().Shown = ShownFormatOf(v);
    if (kind != Copy && kind != Shown) layout->PassesThrough_ = false;
  }
  if (!changes) return nullptr;
  LayOut(*layout->Input_);
  LayOut(*layout->Output_);
  for (std::size_t i = 0; i < source.Count(); ++i) {
    TField& f = layout->Fields_[i];
    f.InPos = layout->Input_->Items(i)->Position - 1;
    f.InWidth = layout->Input_->Items(i)->Width;
    f.OutPos = layout->Output_->Items(i)->Position - 1;
  }
  layout->Line_.assign(static_cast<std::size_t>(layout->Output_->RecordWidth()) + 2, ' ');
  return layout;
}

std::string_view TPLIXTextLayout::Convert(std::string_view line) {
  char* out = Line_.data();
  std::memset(out, ' ', Line_.size() - 2);
  Line_[Line_.size() - 2] = '\r';
  Line_[Line_.size() - 1] = '\n';
  char buf[320];
  for (TField& f : Fields_) {
    if (static_cast<std::size_t>(f.InPos + f.InWidth) > line.size()) break;
    std::string_view field = line.substr(static_cast<std::size_t>(f.InPos), static_cast<std::size_t>(f.InWidth));
    char* dst = out + f.OutPos;
    switch (f.Kind) {
      case Copy:
        std::memcpy(dst, field.data(), field.size());
        break;
      case Date: {
        const double x = CellNumber(field);
        std::size_t n = DateTimeTextTo(*f.Source, x, buf, Epoch_);
        if ((n == 0 || std::memchr(buf, '*', n)) && !IsSystemMissing(x)) {
          if (std::isnan(x)) {  // not a number at all: keep what the field shows
            while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
            n = std::min(field.size(), sizeof buf);
            std::memcpy(buf, field.data(), n);
          } else {
            n = f.Number->FormatValueTo(x, buf);
          }
        }
        std::memcpy(dst, buf, std::min<std::size_t>(n, static_cast<std::size_t>(f.OutWidth)));
        break;
      }
      case Shown:  // the reader wrote the shown text
      case Full:  // the input field holds the shortest text already
        std::memcpy(dst, field.data(), std::min(field.size(), static_cast<std::size_t>(f.OutWidth)));
        break;
      case Text: {
        std::string_view s = field;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
        if (SourceUtf8_) s = TrimPartialUtf8(s);
        const std::string u = ToUtf8(s, SourceEncoding_);
        const int bytes = static_cast<int>(std::min(u.size(), static_cast<std::size_t>(f.OutWidth)));
        std::memcpy(dst, u.data(), static_cast<std::size_t>(bytes));
        f.MostBytes = std::max(f.MostBytes, bytes);
        break;
      }
    }
  }
  return Line_;
}

std::unique_ptr<TKUVReaderSPSS> TPLIXTextLayout::CreateReader() {
  if (PassesThrough_) return std::make_unique<TKUVReaderSPSS>();
  return std::make_unique<TConvertingReader>(*this);
}

std::vector<TSPSSPrintFormat> TPLIXTextLayout::ShownFormats() const {
  std::vector<TSPSSPrintFormat> formats;
  for (const TField& f : Fields_) formats.push_back(f.Kind == Shown ? f.Shown : TSPSSPrintFormat{});
  return formats;
}

std::vector<int> TPLIXTextLayout::TextBytes() const {
  std::vector<int> bytes;
  bytes.reserve(Fields_.size());
  for (const TField& f : Fields_) bytes.push_back(f.Kind == Text ? f.MostBytes : 0);
  return bytes;
}

std::unique_ptr<TQOVSPSSVarList> Utf8Dictionary(const TQOVSPSSVarList& source) {
  auto copy = CopyOf(source);
  const std::string enc = source.Encoding;
  auto u = [&enc](const std::string& s) { return ToUtf8(s, enc); };
  copy->FileLabel = u(copy->FileLabel);
  for (std::string& d : copy->Documents) d = u(d);
  // Each set of labels is converted once, however many variables share it.
  std::map<std::pair<const TQOVSPSSValList*, bool>, std::shared_ptr<const TQOVSPSSValList>> converted;
  for (std::size_t i = 0; i < copy->Count(); ++i) {
    TQOVSPSSVar* v = copy->Items(i);
    v->Name = u(v->Name);
    v->ShortName = u(v->ShortName);
    v->Label = u(v->Label);
    std::shared_ptr<const TQOVSPSSValList>& labels = converted[{v->ValueLabels.get(), v->IsString}];
    if (!labels) {
      std::shared_ptr<TQOVSPSSValList> made = CopyOf(*v->ValueLabels);
      for (std::size_t k = 0; k < made->Count(); ++k) {
        TQOVSPSSVal* l = made->Items(k);
        l->Label = u(l->Label);
        if (v->IsString) {
          l->StringValue = u(l->StringValue.empty() ? TQOVSPSSVar::StringText(l->Value) : l->StringValue);
          l->Value = TextToRaw(l->StringValue);
        }
      }
      labels = std::move(made);
    }
    v->ValueLabels = labels;
    if (v->IsString)
      for (int k = 0; k < v->MissingCount && k < 3; ++k) {
        auto& m = v->MissingValues[static_cast<std::size_t>(k)];
        m = TextToRaw(u(TQOVSPSSVar::StringText(m)));
      }
    v->Encoding = "UTF-8";
  }
  copy->Encoding = "UTF-8";
  return copy;
}

namespace {

// The most UTF-8 bytes one byte of the encoding can become: a byte that does
// not convert on its own becomes U+FFFD, three bytes.
int Utf8BytesPerByte(const std::string& encoding) {
  if (IsUtf8Encoding(encoding)) return 1;
  int most = 1;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char c = static_cast<char>(b);
    most = std::max(most, static_cast<int>(ToUtf8(std::string_view(&c, 1), encoding).size()));
  }
  return most;
}

}  // namespace

void WidenForUtf8(TQOVSPSSVarList& utf8, const TQOVSPSSVarList& source, const std::vector<int>& textBytes) {
  constexpr int kMostStringWidth = 32767;
  const int perByte = textBytes.empty() ? Utf8BytesPerByte(source.Encoding) : 1;
  std::map<const TQOVSPSSValList*, int> longest;  // of each set of labels, its longest value
  for (std::size_t i = 0; i < utf8.Count() && i < source.Count(); ++i) {
    TQOVSPSSVar& v = *utf8.Items(i);
    if (!v.IsString) continue;
    const int sourceWidth = source.Items(i)->Width;
    int width = textBytes.empty() ? sourceWidth * perByte : std::max(sourceWidth, i < textBytes.size() ? textBytes[i] : 0);
    const auto [known, added] = longest.try_emplace(v.ValueLabels.get(), 0);
    if (added)
      for (std::size_t k = 0; k < v.ValueLabels->Count(); ++k) {
        std::string_view value = v.ValueLabels->Items(k)->StringValue;
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        known->second = std::max(known->second, static_cast<int>(value.size()));
      }
    width = std::max(width, known->second);
    v.Width = std::min(std::max(width, sourceWidth), kMostStringWidth);
  }
}

void WidenColumns(TQOVSPSSVarList& dictionary, const std::vector<int>& widths) {
  int column = 1;
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    TQOVSPSSVar& v = *dictionary.Items(i);
    v.Width = std::max(v.Width, i < widths.size() ? widths[i] : 0);
    v.SetPosition(column);
    column += v.Width;
  }
}
