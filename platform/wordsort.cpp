#include "platform/wordsort.h"

#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::wordsort {
namespace {

struct Weight
{
    std::uint16_t primary; // script in the high byte, place within it in the low
    std::uint8_t diacritic;
    std::uint8_t caseWeight;
};

struct Character
{
    char16_t code;
    // Hyphen, apostrophe, dashes and control characters have no primary
    // weight: they only break ties, by this weight and where they stand.
    std::uint16_t special;
    Weight weights[2]; // a ligature weighs as its two letters
};

// Every character of code page 1252, in the order of its bytes, with the
// weights Windows gives it, as LCMapStringA(LCMAP_SORTKEY) reports them under
// the default user locale (0409, read under Wine); tst_wordsort_windows holds
// the result against lstrcmpA. A character with neither weights nor a special
// weight (the soft hyphen) is ignored altogether.
constexpr Character kCharacters[] = {
    {0x0000, 0, {}},                                               // 00 never in a name
    {0x0001, 0x0312, {}},                                          // 01 control
    {0x0002, 0x0412, {}},                                          // 02 control
    {0x0003, 0x0512, {}},                                          // 03 control
    {0x0004, 0x0612, {}},                                          // 04 control
    {0x0005, 0x0712, {}},                                          // 05 control
    {0x0006, 0x0812, {}},                                          // 06 control
    {0x0007, 0x0912, {}},                                          // 07 control
    {0x0008, 0x0A12, {}},                                          // 08 control
    {0x0009, 0, {{0x0705, 0x02, 0x02}}},                           // 09 control
    {0x000A, 0, {{0x0706, 0x02, 0x02}}},                           // 0A control
    {0x000B, 0, {{0x0707, 0x02, 0x02}}},                           // 0B control
    {0x000C, 0, {{0x0708, 0x02, 0x02}}},                           // 0C control
    {0x000D, 0, {{0x0709, 0x02, 0x02}}},                           // 0D control
    {0x000E, 0x0B12, {}},                                          // 0E control
    {0x000F, 0x0C12, {}},                                          // 0F control
    {0x0010, 0x0D12, {}},                                          // 10 control
    {0x0011, 0x0E12, {}},                                          // 11 control
    {0x0012, 0x0F12, {}},                                          // 12 control
    {0x0013, 0x1012, {}},                                          // 13 control
    {0x0014, 0x1112, {}},                                          // 14 control
    {0x0015, 0x1212, {}},                                          // 15 control
    {0x0016, 0x1312, {}},                                          // 16 control
    {0x0017, 0x1412, {}},                                          // 17 control
    {0x0018, 0x1512, {}},                                          // 18 control
    {0x0019, 0x1612, {}},                                          // 19 control
    {0x001A, 0x1712, {}},                                          // 1A control
    {0x001B, 0x1812, {}},                                          // 1B control
    {0x001C, 0x1912, {}},                                          // 1C control
    {0x001D, 0x1A12, {}},                                          // 1D control
    {0x001E, 0x1B12, {}},                                          // 1E control
    {0x001F, 0x1C12, {}},                                          // 1F control
    {0x0020, 0, {{0x0702, 0x02, 0x02}}},                           // 20 space
    {0x0021, 0, {{0x071C, 0x02, 0x02}}},                           // 21 ! exclamation mark
    {0x0022, 0, {{0x071D, 0x02, 0x02}}},                           // 22 " quotation mark
    {0x0023, 0, {{0x071F, 0x02, 0x02}}},                           // 23 # number sign
    {0x0024, 0, {{0x0721, 0x02, 0x02}}},                           // 24 $ dollar sign
    {0x0025, 0, {{0x0723, 0x02, 0x02}}},                           // 25 % percent sign
    {0x0026, 0, {{0x0725, 0x02, 0x02}}},                           // 26 & ampersand
    {0x0027, 0x8012, {}},                                          // 27 ' apostrophe
    {0x0028, 0, {{0x0727, 0x02, 0x02}}},                           // 28 ( left parenthesis
    {0x0029, 0, {{0x072A, 0x02, 0x02}}},                           // 29 ) right parenthesis
    {0x002A, 0, {{0x072D, 0x02, 0x02}}},                           // 2A * asterisk
    {0x002B, 0, {{0x0803, 0x02, 0x02}}},                           // 2B + plus sign
    {0x002C, 0, {{0x072F, 0x02, 0x02}}},                           // 2C , comma
    {0x002D, 0x8212, {}},                                          // 2D - hyphen-minus
    {0x002E, 0, {{0x0733, 0x02, 0x02}}},                           // 2E . full stop
    {0x002F, 0, {{0x0735, 0x02, 0x02}}},                           // 2F / solidus
    {0x0030, 0, {{0x0D03, 0x02, 0x02}}},                           // 30 0 digit zero
    {0x0031, 0, {{0x0D1A, 0x02, 0x02}}},                           // 31 1 digit one
    {0x0032, 0, {{0x0D1C, 0x02, 0x02}}},                           // 32 2 digit two
    {0x0033, 0, {{0x0D1E, 0x02, 0x02}}},                           // 33 3 digit three
    {0x0034, 0, {{0x0D20, 0x02, 0x02}}},                           // 34 4 digit four
    {0x0035, 0, {{0x0D22, 0x02, 0x02}}},                           // 35 5 digit five
    {0x0036, 0, {{0x0D24, 0x02, 0x02}}},                           // 36 6 digit six
    {0x0037, 0, {{0x0D26, 0x02, 0x02}}},                           // 37 7 digit seven
    {0x0038, 0, {{0x0D28, 0x02, 0x02}}},                           // 38 8 digit eight
    {0x0039, 0, {{0x0D2A, 0x02, 0x02}}},                           // 39 9 digit nine
    {0x003A, 0, {{0x0737, 0x02, 0x02}}},                           // 3A : colon
    {0x003B, 0, {{0x073A, 0x02, 0x02}}},                           // 3B ; semicolon
    {0x003C, 0, {{0x080E, 0x02, 0x02}}},                           // 3C < less-than sign
    {0x003D, 0, {{0x0812, 0x02, 0x02}}},                           // 3D = equals sign
    {0x003E, 0, {{0x0814, 0x02, 0x02}}},                           // 3E > greater-than sign
    {0x003F, 0, {{0x073C, 0x02, 0x02}}},                           // 3F ? question mark
    {0x0040, 0, {{0x073E, 0x02, 0x02}}},                           // 40 @ commercial at
    {0x0041, 0, {{0x0E02, 0x02, 0x12}}},                           // 41 A latin capital letter a
    {0x0042, 0, {{0x0E09, 0x02, 0x12}}},                           // 42 B latin capital letter b
    {0x0043, 0, {{0x0E0A, 0x02, 0x12}}},                           // 43 C latin capital letter c
    {0x0044, 0, {{0x0E1A, 0x02, 0x12}}},                           // 44 D latin capital letter d
    {0x0045, 0, {{0x0E21, 0x02, 0x12}}},                           // 45 E latin capital letter e
    {0x0046, 0, {{0x0E23, 0x02, 0x12}}},                           // 46 F latin capital letter f
    {0x0047, 0, {{0x0E25, 0x02, 0x12}}},                           // 47 G latin capital letter g
    {0x0048, 0, {{0x0E2C, 0x02, 0x12}}},                           // 48 H latin capital letter h
    {0x0049, 0, {{0x0E32, 0x02, 0x12}}},                           // 49 I latin capital letter i
    {0x004A, 0, {{0x0E35, 0x02, 0x12}}},                           // 4A J latin capital letter j
    {0x004B, 0, {{0x0E36, 0x02, 0x12}}},                           // 4B K latin capital letter k
    {0x004C, 0, {{0x0E48, 0x02, 0x12}}},                           // 4C L latin capital letter l
    {0x004D, 0, {{0x0E51, 0x02, 0x12}}},                           // 4D M latin capital letter m
    {0x004E, 0, {{0x0E70, 0x02, 0x12}}},                           // 4E N latin capital letter n
    {0x004F, 0, {{0x0E7C, 0x02, 0x12}}},                           // 4F O latin capital letter o
    {0x0050, 0, {{0x0E7E, 0x02, 0x12}}},                           // 50 P latin capital letter p
    {0x0051, 0, {{0x0E89, 0x02, 0x12}}},                           // 51 Q latin capital letter q
    {0x0052, 0, {{0x0E8A, 0x02, 0x12}}},                           // 52 R latin capital letter r
    {0x0053, 0, {{0x0E91, 0x02, 0x12}}},                           // 53 S latin capital letter s
    {0x0054, 0, {{0x0E99, 0x02, 0x12}}},                           // 54 T latin capital letter t
    {0x0055, 0, {{0x0E9F, 0x02, 0x12}}},                           // 55 U latin capital letter u
    {0x0056, 0, {{0x0EA2, 0x02, 0x12}}},                           // 56 V latin capital letter v
    {0x0057, 0, {{0x0EA4, 0x02, 0x12}}},                           // 57 W latin capital letter w
    {0x0058, 0, {{0x0EA6, 0x02, 0x12}}},                           // 58 X latin capital letter x
    {0x0059, 0, {{0x0EA7, 0x02, 0x12}}},                           // 59 Y latin capital letter y
    {0x005A, 0, {{0x0EA9, 0x02, 0x12}}},                           // 5A Z latin capital letter z
    {0x005B, 0, {{0x073F, 0x02, 0x02}}},                           // 5B [ left square bracket
    {0x005C, 0, {{0x0741, 0x02, 0x02}}},                           // 5C \ reverse solidus
    {0x005D, 0, {{0x0742, 0x02, 0x02}}},                           // 5D ] right square bracket
    {0x005E, 0, {{0x0743, 0x02, 0x02}}},                           // 5E ^ circumflex accent
    {0x005F, 0, {{0x0744, 0x02, 0x02}}},                           // 5F _ low line
    {0x0060, 0, {{0x0748, 0x02, 0x02}}},                           // 60 ` grave accent
    {0x0061, 0, {{0x0E02, 0x02, 0x02}}},                           // 61 a latin small letter a
    {0x0062, 0, {{0x0E09, 0x02, 0x02}}},                           // 62 b latin small letter b
    {0x0063, 0, {{0x0E0A, 0x02, 0x02}}},                           // 63 c latin small letter c
    {0x0064, 0, {{0x0E1A, 0x02, 0x02}}},                           // 64 d latin small letter d
    {0x0065, 0, {{0x0E21, 0x02, 0x02}}},                           // 65 e latin small letter e
    {0x0066, 0, {{0x0E23, 0x02, 0x02}}},                           // 66 f latin small letter f
    {0x0067, 0, {{0x0E25, 0x02, 0x02}}},                           // 67 g latin small letter g
    {0x0068, 0, {{0x0E2C, 0x02, 0x02}}},                           // 68 h latin small letter h
    {0x0069, 0, {{0x0E32, 0x02, 0x02}}},                           // 69 i latin small letter i
    {0x006A, 0, {{0x0E35, 0x02, 0x02}}},                           // 6A j latin small letter j
    {0x006B, 0, {{0x0E36, 0x02, 0x02}}},                           // 6B k latin small letter k
    {0x006C, 0, {{0x0E48, 0x02, 0x02}}},                           // 6C l latin small letter l
    {0x006D, 0, {{0x0E51, 0x02, 0x02}}},                           // 6D m latin small letter m
    {0x006E, 0, {{0x0E70, 0x02, 0x02}}},                           // 6E n latin small letter n
    {0x006F, 0, {{0x0E7C, 0x02, 0x02}}},                           // 6F o latin small letter o
    {0x0070, 0, {{0x0E7E, 0x02, 0x02}}},                           // 70 p latin small letter p
    {0x0071, 0, {{0x0E89, 0x02, 0x02}}},                           // 71 q latin small letter q
    {0x0072, 0, {{0x0E8A, 0x02, 0x02}}},                           // 72 r latin small letter r
    {0x0073, 0, {{0x0E91, 0x02, 0x02}}},                           // 73 s latin small letter s
    {0x0074, 0, {{0x0E99, 0x02, 0x02}}},                           // 74 t latin small letter t
    {0x0075, 0, {{0x0E9F, 0x02, 0x02}}},                           // 75 u latin small letter u
    {0x0076, 0, {{0x0EA2, 0x02, 0x02}}},                           // 76 v latin small letter v
    {0x0077, 0, {{0x0EA4, 0x02, 0x02}}},                           // 77 w latin small letter w
    {0x0078, 0, {{0x0EA6, 0x02, 0x02}}},                           // 78 x latin small letter x
    {0x0079, 0, {{0x0EA7, 0x02, 0x02}}},                           // 79 y latin small letter y
    {0x007A, 0, {{0x0EA9, 0x02, 0x02}}},                           // 7A z latin small letter z
    {0x007B, 0, {{0x074A, 0x02, 0x02}}},                           // 7B { left curly bracket
    {0x007C, 0, {{0x074C, 0x02, 0x02}}},                           // 7C | vertical line
    {0x007D, 0, {{0x074E, 0x02, 0x02}}},                           // 7D } right curly bracket
    {0x007E, 0, {{0x0750, 0x02, 0x02}}},                           // 7E ~ tilde
    {0x007F, 0x1D12, {}},                                          // 7F control
    {0x20AC, 0, {{0x07A9, 0x02, 0x02}}},                           // 80 € euro sign
    {0x0081, 0, {{0x0CFA, 0x1E, 0x02}}},                           // 81 control
    {0x201A, 0, {{0x077B, 0x02, 0x02}}},                           // 82 ‚ single low-9 quotation mark
    {0x0192, 0, {{0x0E23, 0x43, 0x02}}},                           // 83 ƒ latin small letter f with hook
    {0x201E, 0, {{0x077F, 0x02, 0x02}}},                           // 84 „ double low-9 quotation mark
    {0x2026, 0, {{0x0A10, 0x02, 0x02}}},                           // 85 … horizontal ellipsis
    {0x2020, 0, {{0x0B25, 0x02, 0x02}}},                           // 86 † dagger
    {0x2021, 0, {{0x0B26, 0x02, 0x02}}},                           // 87 ‡ double dagger
    {0x02C6, 0, {{0x0743, 0x02, 0x02}}},                           // 88 ˆ modifier letter circumflex accent
    {0x2030, 0, {{0x0B2C, 0x0C, 0x02}}},                           // 89 ‰ per mille sign
    {0x0160, 0, {{0x0E91, 0x14, 0x12}}},                           // 8A Š latin capital letter s with caron
    {0x2039, 0, {{0x0788, 0x02, 0x02}}},                           // 8B ‹ single left-pointing angle quotation mark
    {0x0152, 0, {{0x0E7C, 0x02, 0x12}, {0x0E21, 0x02, 0x12}}},     // 8C Œ latin capital ligature oe
    {0x008D, 0, {{0x0CFA, 0x2A, 0x02}}},                           // 8D control
    {0x017D, 0, {{0x0EA9, 0x14, 0x12}}},                           // 8E Ž latin capital letter z with caron
    {0x008F, 0, {{0x0CFA, 0x2C, 0x02}}},                           // 8F control
    {0x0090, 0, {{0x0CFA, 0x2D, 0x02}}},                           // 90 control
    {0x2018, 0, {{0x0779, 0x02, 0x02}}},                           // 91 ‘ left single quotation mark
    {0x2019, 0, {{0x077A, 0x02, 0x02}}},                           // 92 ’ right single quotation mark
    {0x201C, 0, {{0x077D, 0x02, 0x02}}},                           // 93 “ left double quotation mark
    {0x201D, 0, {{0x077E, 0x02, 0x02}}},                           // 94 ” right double quotation mark
    {0x2022, 0, {{0x0B27, 0x02, 0x02}}},                           // 95 • bullet
    {0x2013, 0x8912, {}},                                          // 96 – en dash
    {0x2014, 0x9012, {}},                                          // 97 — em dash
    {0x02DC, 0, {{0x075D, 0x02, 0x02}}},                           // 98 ˜ small tilde
    {0x2122, 0, {{0x0E9C, 0x02, 0x12}}},                           // 99 ™ trade mark sign
    {0x0161, 0, {{0x0E91, 0x14, 0x02}}},                           // 9A š latin small letter s with caron
    {0x203A, 0, {{0x0789, 0x02, 0x02}}},                           // 9B › single right-pointing angle quotation mark
    {0x0153, 0, {{0x0E7C, 0x02, 0x02}, {0x0E21, 0x02, 0x02}}},     // 9C œ latin small ligature oe
    {0x009D, 0, {{0x0CFA, 0x3A, 0x02}}},                           // 9D control
    {0x017E, 0, {{0x0EA9, 0x14, 0x02}}},                           // 9E ž latin small letter z with caron
    {0x0178, 0, {{0x0EA7, 0x13, 0x12}}},                           // 9F Ÿ latin capital letter y with diaeresis
    {0x00A0, 0, {{0x0704, 0x02, 0x02}}},                           // A0 no-break space
    {0x00A1, 0, {{0x0751, 0x02, 0x02}}},                           // A1 ¡ inverted exclamation mark
    {0x00A2, 0, {{0x0797, 0x02, 0x02}}},                           // A2 ¢ cent sign
    {0x00A3, 0, {{0x0798, 0x02, 0x02}}},                           // A3 £ pound sign
    {0x00A4, 0, {{0x0799, 0x02, 0x02}}},                           // A4 ¤ currency sign
    {0x00A5, 0, {{0x079A, 0x02, 0x02}}},                           // A5 ¥ yen sign
    {0x00A6, 0, {{0x0752, 0x02, 0x02}}},                           // A6 ¦ broken bar
    {0x00A7, 0, {{0x0A06, 0x02, 0x02}}},                           // A7 § section sign
    {0x00A8, 0, {{0x0753, 0x02, 0x02}}},                           // A8 ¨ diaeresis
    {0x00A9, 0, {{0x0A07, 0x02, 0x02}}},                           // A9 © copyright sign
    {0x00AA, 0, {{0x0E02, 0x03, 0x0E}}},                           // AA ª feminine ordinal indicator
    {0x00AB, 0, {{0x0818, 0x02, 0x02}}},                           // AB « left-pointing double angle quotation mark
    {0x00AC, 0, {{0x0A08, 0x02, 0x02}}},                           // AC ¬ not sign
    {0x00AD, 0, {}},                                               // AD soft hyphen
    {0x00AE, 0, {{0x0A09, 0x02, 0x02}}},                           // AE ® registered sign
    {0x00AF, 0, {{0x0754, 0x02, 0x02}}},                           // AF ¯ macron
    {0x00B0, 0, {{0x0A0A, 0x02, 0x02}}},                           // B0 ° degree sign
    {0x00B1, 0, {{0x0817, 0x02, 0x02}}},                           // B1 ± plus-minus sign
    {0x00B2, 0, {{0x0D1C, 0x02, 0x0E}}},                           // B2 ² superscript two
    {0x00B3, 0, {{0x0D1E, 0x02, 0x0E}}},                           // B3 ³ superscript three
    {0x00B4, 0, {{0x0755, 0x02, 0x02}}},                           // B4 ´ acute accent
    {0x00B5, 0, {{0x0A0B, 0x02, 0x02}}},                           // B5 µ micro sign
    {0x00B6, 0, {{0x0A0C, 0x02, 0x02}}},                           // B6 ¶ pilcrow sign
    {0x00B7, 0, {{0x0A0D, 0x02, 0x02}}},                           // B7 · middle dot
    {0x00B8, 0, {{0x0756, 0x02, 0x02}}},                           // B8 ¸ cedilla
    {0x00B9, 0, {{0x0D1A, 0x02, 0x0E}}},                           // B9 ¹ superscript one
    {0x00BA, 0, {{0x0E7C, 0x03, 0x0E}}},                           // BA º masculine ordinal indicator
    {0x00BB, 0, {{0x081A, 0x02, 0x02}}},                           // BB » right-pointing double angle quotation mark
    {0x00BC, 0, {{0x0D0D, 0x02, 0x02}}},                           // BC ¼ vulgar fraction one quarter
    {0x00BD, 0, {{0x0D11, 0x02, 0x02}}},                           // BD ½ vulgar fraction one half
    {0x00BE, 0, {{0x0D15, 0x02, 0x02}}},                           // BE ¾ vulgar fraction three quarters
    {0x00BF, 0, {{0x0757, 0x02, 0x02}}},                           // BF ¿ inverted question mark
    {0x00C0, 0, {{0x0E02, 0x0F, 0x12}}},                           // C0 À latin capital letter a with grave
    {0x00C1, 0, {{0x0E02, 0x0E, 0x12}}},                           // C1 Á latin capital letter a with acute
    {0x00C2, 0, {{0x0E02, 0x12, 0x12}}},                           // C2 Â latin capital letter a with circumflex
    {0x00C3, 0, {{0x0E02, 0x19, 0x12}}},                           // C3 Ã latin capital letter a with tilde
    {0x00C4, 0, {{0x0E02, 0x13, 0x12}}},                           // C4 Ä latin capital letter a with diaeresis
    {0x00C5, 0, {{0x0E02, 0x1A, 0x12}}},                           // C5 Å latin capital letter a with ring above
    {0x00C6, 0, {{0x0E02, 0x02, 0x12}, {0x0E21, 0x02, 0x12}}},     // C6 Æ latin capital letter ae
    {0x00C7, 0, {{0x0E0A, 0x1C, 0x12}}},                           // C7 Ç latin capital letter c with cedilla
    {0x00C8, 0, {{0x0E21, 0x0F, 0x12}}},                           // C8 È latin capital letter e with grave
    {0x00C9, 0, {{0x0E21, 0x0E, 0x12}}},                           // C9 É latin capital letter e with acute
    {0x00CA, 0, {{0x0E21, 0x12, 0x12}}},                           // CA Ê latin capital letter e with circumflex
    {0x00CB, 0, {{0x0E21, 0x13, 0x12}}},                           // CB Ë latin capital letter e with diaeresis
    {0x00CC, 0, {{0x0E32, 0x0F, 0x12}}},                           // CC Ì latin capital letter i with grave
    {0x00CD, 0, {{0x0E32, 0x0E, 0x12}}},                           // CD Í latin capital letter i with acute
    {0x00CE, 0, {{0x0E32, 0x12, 0x12}}},                           // CE Î latin capital letter i with circumflex
    {0x00CF, 0, {{0x0E32, 0x13, 0x12}}},                           // CF Ï latin capital letter i with diaeresis
    {0x00D0, 0, {{0x0E1A, 0x68, 0x12}}},                           // D0 Ð latin capital letter eth
    {0x00D1, 0, {{0x0E70, 0x19, 0x12}}},                           // D1 Ñ latin capital letter n with tilde
    {0x00D2, 0, {{0x0E7C, 0x0F, 0x12}}},                           // D2 Ò latin capital letter o with grave
    {0x00D3, 0, {{0x0E7C, 0x0E, 0x12}}},                           // D3 Ó latin capital letter o with acute
    {0x00D4, 0, {{0x0E7C, 0x12, 0x12}}},                           // D4 Ô latin capital letter o with circumflex
    {0x00D5, 0, {{0x0E7C, 0x19, 0x12}}},                           // D5 Õ latin capital letter o with tilde
    {0x00D6, 0, {{0x0E7C, 0x13, 0x12}}},                           // D6 Ö latin capital letter o with diaeresis
    {0x00D7, 0, {{0x081C, 0x02, 0x02}}},                           // D7 × multiplication sign
    {0x00D8, 0, {{0x0E7C, 0x21, 0x12}}},                           // D8 Ø latin capital letter o with stroke
    {0x00D9, 0, {{0x0E9F, 0x0F, 0x12}}},                           // D9 Ù latin capital letter u with grave
    {0x00DA, 0, {{0x0E9F, 0x0E, 0x12}}},                           // DA Ú latin capital letter u with acute
    {0x00DB, 0, {{0x0E9F, 0x12, 0x12}}},                           // DB Û latin capital letter u with circumflex
    {0x00DC, 0, {{0x0E9F, 0x13, 0x12}}},                           // DC Ü latin capital letter u with diaeresis
    {0x00DD, 0, {{0x0EA7, 0x0E, 0x12}}},                           // DD Ý latin capital letter y with acute
    {0x00DE, 0, {{0x0E99, 0x02, 0x12}, {0x0E2C, 0x02, 0x12}}},     // DE Þ latin capital letter thorn
    {0x00DF, 0, {{0x0E91, 0x02, 0x02}, {0x0E91, 0x02, 0x02}}},     // DF ß latin small letter sharp s
    {0x00E0, 0, {{0x0E02, 0x0F, 0x02}}},                           // E0 à latin small letter a with grave
    {0x00E1, 0, {{0x0E02, 0x0E, 0x02}}},                           // E1 á latin small letter a with acute
    {0x00E2, 0, {{0x0E02, 0x12, 0x02}}},                           // E2 â latin small letter a with circumflex
    {0x00E3, 0, {{0x0E02, 0x19, 0x02}}},                           // E3 ã latin small letter a with tilde
    {0x00E4, 0, {{0x0E02, 0x13, 0x02}}},                           // E4 ä latin small letter a with diaeresis
    {0x00E5, 0, {{0x0E02, 0x1A, 0x02}}},                           // E5 å latin small letter a with ring above
    {0x00E6, 0, {{0x0E02, 0x02, 0x02}, {0x0E21, 0x02, 0x02}}},     // E6 æ latin small letter ae
    {0x00E7, 0, {{0x0E0A, 0x1C, 0x02}}},                           // E7 ç latin small letter c with cedilla
    {0x00E8, 0, {{0x0E21, 0x0F, 0x02}}},                           // E8 è latin small letter e with grave
    {0x00E9, 0, {{0x0E21, 0x0E, 0x02}}},                           // E9 é latin small letter e with acute
    {0x00EA, 0, {{0x0E21, 0x12, 0x02}}},                           // EA ê latin small letter e with circumflex
    {0x00EB, 0, {{0x0E21, 0x13, 0x02}}},                           // EB ë latin small letter e with diaeresis
    {0x00EC, 0, {{0x0E32, 0x0F, 0x02}}},                           // EC ì latin small letter i with grave
    {0x00ED, 0, {{0x0E32, 0x0E, 0x02}}},                           // ED í latin small letter i with acute
    {0x00EE, 0, {{0x0E32, 0x12, 0x02}}},                           // EE î latin small letter i with circumflex
    {0x00EF, 0, {{0x0E32, 0x13, 0x02}}},                           // EF ï latin small letter i with diaeresis
    {0x00F0, 0, {{0x0E1A, 0x68, 0x02}}},                           // F0 ð latin small letter eth
    {0x00F1, 0, {{0x0E70, 0x19, 0x02}}},                           // F1 ñ latin small letter n with tilde
    {0x00F2, 0, {{0x0E7C, 0x0F, 0x02}}},                           // F2 ò latin small letter o with grave
    {0x00F3, 0, {{0x0E7C, 0x0E, 0x02}}},                           // F3 ó latin small letter o with acute
    {0x00F4, 0, {{0x0E7C, 0x12, 0x02}}},                           // F4 ô latin small letter o with circumflex
    {0x00F5, 0, {{0x0E7C, 0x19, 0x02}}},                           // F5 õ latin small letter o with tilde
    {0x00F6, 0, {{0x0E7C, 0x13, 0x02}}},                           // F6 ö latin small letter o with diaeresis
    {0x00F7, 0, {{0x081D, 0x02, 0x02}}},                           // F7 ÷ division sign
    {0x00F8, 0, {{0x0E7C, 0x21, 0x02}}},                           // F8 ø latin small letter o with stroke
    {0x00F9, 0, {{0x0E9F, 0x0F, 0x02}}},                           // F9 ù latin small letter u with grave
    {0x00FA, 0, {{0x0E9F, 0x0E, 0x02}}},                           // FA ú latin small letter u with acute
    {0x00FB, 0, {{0x0E9F, 0x12, 0x02}}},                           // FB û latin small letter u with circumflex
    {0x00FC, 0, {{0x0E9F, 0x13, 0x02}}},                           // FC ü latin small letter u with diaeresis
    {0x00FD, 0, {{0x0EA7, 0x0E, 0x02}}},                           // FD ý latin small letter y with acute
    {0x00FE, 0, {{0x0E99, 0x02, 0x02}, {0x0E2C, 0x02, 0x02}}},     // FE þ latin small letter thorn
    {0x00FF, 0, {{0x0EA7, 0x13, 0x02}}},                           // FF ÿ latin small letter y with diaeresis
};
static_assert(std::size(kCharacters) == 256);

constexpr char kSeparator = 1;
constexpr char kLeast = 2; // least diacritic and case weight
constexpr char kUpper = 0x12;
// Leads the weight of a character the table lacks; above every script byte.
constexpr char kBeyond = char(0xF0);

const Character *find(char32_t c)
{
    struct Index
    {
        std::array<const Character *, 256> latin1{};
        std::vector<std::pair<char32_t, const Character *>> beyond; // sorted by code
    };
    static const Index index = [] {
        Index i;
        for (const Character &ch : kCharacters) {
            if (ch.code < 0x100)
                i.latin1[ch.code] = &ch;
            else
                i.beyond.emplace_back(ch.code, &ch);
        }
        std::sort(i.beyond.begin(), i.beyond.end());
        return i;
    }();
    if (c < 0x100)
        return index.latin1[c];
    const auto it = std::lower_bound(index.beyond.begin(), index.beyond.end(),
                                     std::pair<char32_t, const Character *>(c, nullptr));
    return it != index.beyond.end() && it->first == c ? it->second : nullptr;
}

char32_t codePointAt(QStringView text, qsizetype &i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(c, text[++i].unicode());
    return c;
}

// Combining accents are the only characters past U+02FF that composing can
// turn into letters of the table.
bool needsComposing(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (c >= 0x300 && !find(c))
            return true;
    }
    return false;
}

void trimLeast(QVarLengthArray<char, 256> &weights)
{
    while (!weights.isEmpty() && weights.last() == kLeast)
        weights.removeLast();
}

// The layout of Windows' own sort keys: primary weights, then diacritic and
// case weights (trailing least ones dropped: they add nothing), then the
// special weights, each section closed by a byte below every weight. The
// empty section before the special weights is Windows' too (kana, unused).
//
// A character outside code page 1252 (on Linux a name may hold any) weighs
// after every character of the table: kBeyond, then its code point in lower
// case over three bytes, so that such characters sort among themselves by
// code point and case decides between them only where everything else is
// equal, as for letters of the table. A name is composed (NFC) first, so a
// decomposed "é" sorts as the letter of the table.
template <typename Key>
void buildKey(QStringView text, Key &key)
{
    QString composed;
    if (needsComposing(text)) {
        composed = text.toString().normalized(QString::NormalizationForm_C);
        text = composed;
    }
    QVarLengthArray<char, 256> diacritics;
    QVarLengthArray<char, 256> cases;
    QVarLengthArray<char, 64> specials;
    std::uint32_t primaries = 0; // a special weight records how many came before it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (const Character *ch = find(c)) {
            if (ch->special) {
                const std::uint16_t at = std::uint16_t(0xFFFF - std::min<std::uint32_t>(primaries, 0xFFFF));
                const char weight[] = {char(at >> 8), char(at), char(ch->special >> 8), char(ch->special)};
                specials.append(weight, 4);
                continue;
            }
            for (const Weight &w : ch->weights) {
                if (!w.primary)
                    break;
                key.append(char(w.primary >> 8));
                key.append(char(w.primary));
                diacritics.append(char(w.diacritic));
                cases.append(char(w.caseWeight));
                ++primaries;
            }
        } else {
            const char32_t lower = QChar::toLower(c);
            const char weight[] = {kBeyond, char(lower >> 16), char(lower >> 8), char(lower)};
            key.append(weight, 4);
            diacritics.append(kLeast);
            cases.append(lower != c ? kUpper : kLeast);
            ++primaries;
        }
    }
    trimLeast(diacritics);
    trimLeast(cases);
    key.append(kSeparator);
    key.append(diacritics.constData(), diacritics.size());
    key.append(kSeparator);
    key.append(cases.constData(), cases.size());
    key.append(kSeparator);
    key.append(kSeparator);
    key.append(specials.constData(), specials.size());
}

int compareBytes(const char *a, qsizetype aSize, const char *b, qsizetype bSize)
{
    const int r = std::memcmp(a, b, size_t(std::min(aSize, bSize)));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

} // namespace

QByteArray sortKey(QStringView text)
{
    QByteArray key;
    key.reserve(text.size() * 4 + 8);
    buildKey(text, key);
    return key;
}

int compareKeys(const QByteArray &a, const QByteArray &b)
{
    return compareBytes(a.constData(), a.size(), b.constData(), b.size());
}

int compare(QStringView a, QStringView b)
{
    // On the stack: the queue compares one name at a time against its rows.
    QVarLengthArray<char, 512> keyA;
    QVarLengthArray<char, 512> keyB;
    buildKey(a, keyA);
    buildKey(b, keyB);
    return compareBytes(keyA.constData(), keyA.size(), keyB.constData(), keyB.size());
}

} // namespace platform::wordsort
