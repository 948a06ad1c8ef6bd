/*
 * Turns an arbitrary byte string into a relay case and prints a case as text. Decode passes one
 * reader down through its helpers, which take their bytes in a fixed order, counts ahead of the
 * items they count. A helper that took one byte more or fewer would change the meaning of the
 * bytes after it, and so of inputs already collected. Describe works from the decoded fields
 * alone.
 */
#include "fuzz/RelayCase.h"

#include <cstdio>
#include <sstream>

#include "common/MacrovisionBroadcast.h"

namespace relayfuzz {
namespace {

constexpr std::size_t MAX_FILTERS = 6;
constexpr std::size_t MAX_PINS = 4;
constexpr std::size_t MAX_SET_SCRIPT = 3;
constexpr std::size_t MAX_DIRECT_LEVELS = 3;
constexpr std::size_t MAX_READS = 12;
constexpr HRESULT OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);  // VFW_E_ENUM_OUT_OF_SYNC

// Reads the input a byte at a time; past its end every byte is 0, so that a
// truncated input still decodes to a case, and the smallest one.
class ByteReader {
public:
    ByteReader(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    std::uint8_t Byte() { return position < size ? data[position++] : 0; }
    // The bound must not be 0. An exhausted input yields 0 here, the lowest count; byte 255 with
    // bound 6 gives 3.
    std::size_t Below(std::size_t bound) { return Byte() % bound; }
    bool Bit() { return (Byte() & 1) != 0; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Success is the likelier answer everywhere, so that deep paths are reached;
// two failure codes, so that which failure a call reports shows.
HRESULT SetAnswer(std::uint8_t choice)
{
    constexpr HRESULT ANSWERS[] = {S_OK, S_OK, S_OK, S_OK, S_FALSE, S_FALSE, E_FAIL, E_UNEXPECTED};
    // Only the low three bits count, which lets DecodeObject take a script length from the same
    // byte: 0x16 gives E_FAIL here and, from 0x16 >> 3 = 2, two scripted answers.
    return ANSWERS[choice & 7];
}

ULONG Level(std::uint8_t choice)
{
    // The top bit wins over bits 4 and 5: 0x20 gives level 2, 0xA0 the whole mask. Decode uses the
    // remaining bits of a read byte for the result and the rescan flag.
    return (choice & 0x80) != 0 ? orvantek::STATE_LEVEL_MASK : static_cast<ULONG>((choice >> 4) & 3);
}

// `spareBit`, when given, receives the shape byte's top bit, which no
// object uses.
ObjectPlan DecodeObject(ByteReader& input, bool alwaysOffers, bool* spareBit = nullptr)
{
    ObjectPlan plan;
    // Shape 0x1B, for example: bit 0 offers the set, bits 1-2 pick S_OK, bits 3-4 give support
    // bits 3, and bits 5-6 are not 3, so the copy-protection property is answered.
    const std::uint8_t shape = input.Byte();
    if (spareBit != nullptr) {
        *spareBit = (shape & 0x80) != 0;
    }
    plan.offersPropertySet = alwaysOffers || (shape & 1) != 0;
    constexpr HRESULT SUPPORT_ANSWERS[] = {S_OK, S_OK, S_FALSE, E_NOTIMPL};
    plan.supportResult = SUPPORT_ANSWERS[(shape >> 1) & 3];
    plan.supportBits = (shape >> 3) & 3;  // KSPROPERTY_SUPPORT_GET, _SET, both or none
    plan.answersCopyProtection = ((shape >> 5) & 3) != 3;
    // Read even when no property set is offered, so that flipping the offer bit alone leaves the
    // rest of the input with the same meaning.
    const std::uint8_t sets = input.Byte();
    plan.setAnswer = SetAnswer(sets);
    const std::size_t scripted = (sets >> 3) % (MAX_SET_SCRIPT + 1);
    for (std::size_t i = 0; i < scripted; ++i) {
        plan.setScript.push_back(SetAnswer(input.Byte()));
    }
    return plan;
}

EnumerationPlan DecodeEnumeration(ByteReader& input, std::size_t items)
{
    EnumerationPlan plan;
    const std::uint8_t shape = input.Byte();
    // Five of the eight values succeed. Cases 6 and 7 make the result and the pointer disagree,
    // which exposes a caller that tests only one of the two.
    switch (shape & 7) {
    case 5:
        plan.result = E_FAIL;
        plan.givesEnumerator = false;
        break;
    case 6:
        plan.result = S_OK;
        plan.givesEnumerator = false;
        break;
    case 7:
        plan.result = E_FAIL;
        plan.givesEnumerator = true;
        break;
    default:
        plan.result = (shape & 8) != 0 ? S_FALSE : S_OK;  // S_FALSE: a success code, not only S_OK
        break;
    }
    if ((shape & 0x10) != 0) {
        constexpr HRESULT ENDINGS[] = {S_FALSE, OUT_OF_SYNC, E_FAIL, S_FALSE};
        // The bound lets endAt equal items: everything is handed out, and the chosen result then
        // ends the walk. Without bit 0x10, endAt stays SIZE_MAX and no byte is taken.
        plan.endAt = input.Below(items + 1);
        plan.endResult = ENDINGS[(shape >> 5) & 3];
    }
    return plan;
}

std::string Hex(HRESULT value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
    return text;
}

void DescribeObject(std::ostringstream& out, const ObjectPlan& plan)
{
    if (!plan.offersPropertySet) {
        out << "no IKsPropertySet";
        return;
    }
    out << (plan.answersCopyProtection ? "" : "other property, ") << "support " << Hex(plan.supportResult) << "/"
        << plan.supportBits << ", Set";
    for (HRESULT answer : plan.setScript) {
        out << " " << Hex(answer);
    }
    out << " then " << Hex(plan.setAnswer);
}

void DescribeEnumeration(std::ostringstream& out, const EnumerationPlan& plan)
{
    out << Hex(plan.result) << (plan.givesEnumerator ? "" : " without enumerator");
    if (plan.endAt != SIZE_MAX) {
        out << ", ends at " << plan.endAt << " with " << Hex(plan.endResult);
    }
}

}  // namespace

std::string RelayCase::FilterName(std::size_t filter)
{
    return "f" + std::to_string(filter);
}

std::string RelayCase::PinName(std::size_t filter, std::size_t pin)
{
    return FilterName(filter) + "." + "p" + std::to_string(pin);
}

RelayCase RelayCase::Decode(const std::uint8_t* data, std::size_t size)
{
    ByteReader input(data, size);
    RelayCase relayCase;
    const std::uint8_t flags = input.Byte();
    // Set bits stand for the unusual choices, so a zero byte gives a capture filter in the graph
    // and a proxy that hands it out. An early stop needs both of its bits.
    relayCase.captureInGraph = (flags & 1) == 0;
    relayCase.proxyGivesFilter = (flags & 2) == 0;
    relayCase.stopBeforeStart = (flags & 0x0C) == 0x0C;

    // At least one filter, as the next line needs a bound above 0 and a capture filter to point
    // at.
    const std::size_t filterCount = 1 + input.Below(MAX_FILTERS);
    relayCase.captureIndex = input.Below(filterCount);
    relayCase.filterEnumeration = DecodeEnumeration(input, filterCount);
    for (std::size_t filter = 0; filter < filterCount; ++filter) {
        FilterPlan plan;
        const std::size_t pinCount = input.Below(MAX_PINS + 1);
        // The proxy's IKsPropertySet is the capture filter's own.
        plan.self = DecodeObject(input, filter == relayCase.captureIndex, &plan.carriesHandler);
        plan.pinEnumeration = DecodeEnumeration(input, pinCount);
        for (std::size_t pin = 0; pin < pinCount; ++pin) {
            plan.pins.push_back(DecodeObject(input, false));
        }
        relayCase.filters.push_back(plan);
    }

    const std::uint8_t fault = input.Byte();
    // Fault 0x45: bit 0 arms it, bits 1-5 hold 2 and so name the third allocation, and 0x40
    // extends it to the later ones.
    if ((fault & 1) != 0) {
        relayCase.allocationFault = AllocationFault{1 + ((fault >> 1) & 31), (fault & 0x40) != 0};
    }

    const std::size_t directLevels = input.Below(MAX_DIRECT_LEVELS + 1);
    for (std::size_t i = 0; i < directLevels; ++i) {
        relayCase.directLevels.push_back(Level(input.Byte()));
    }

    const std::size_t reads = 1 + input.Below(MAX_READS);
    for (std::size_t i = 0; i < reads; ++i) {
        const std::uint8_t read = input.Byte();
        const ULONG word = Level(read) | ((read & 0x40) != 0 ? orvantek::STATE_RESCAN_FLAG : 0);
        // One value in eight fails, zero among them, so an exhausted input reads E_FAIL with word
        // 0. Byte 0x69 succeeds with S_FALSE, level 2 and the rescan flag.
        if ((read & 7) == 0) {
            relayCase.reads.push_back({(read & 8) != 0 ? E_UNEXPECTED : E_FAIL, word});
        } else {
            relayCase.reads.push_back({(read & 8) != 0 ? S_FALSE : S_OK, word});
        }
    }
    return relayCase;
}

std::string RelayCase::Describe() const
{
    std::ostringstream out;
    out << "capture f" << captureIndex << (captureInGraph ? "" : " (not in the graph)")
        << (proxyGivesFilter ? "" : ", proxy refuses IBaseFilter") << "\nEnumFilters ";
    DescribeEnumeration(out, filterEnumeration);
    for (std::size_t filter = 0; filter < filters.size(); ++filter) {
        const FilterPlan& plan = filters[filter];
        out << "\n" << FilterName(filter) << (plan.carriesHandler ? " (carries a handler)" : "") << ": ";
        DescribeObject(out, plan.self);
        out << "; EnumPins ";
        DescribeEnumeration(out, plan.pinEnumeration);
        for (std::size_t pin = 0; pin < plan.pins.size(); ++pin) {
            out << "\n  " << PinName(filter, pin) << ": ";
            DescribeObject(out, plan.pins[pin]);
        }
    }
    if (allocationFault) {
        out << "\nnode allocation " << allocationFault->nth << (allocationFault->everyCallFrom ? " and later" : "")
            << " fails";
    }
    out << "\ndirect levels:";
    for (ULONG level : directLevels) {
        out << " " << level;
    }
    // The reads are listed even when the stop comes first, though the harness then expects none to
    // be made.
    out << (stopBeforeStart ? "\nstop requested before the loop starts" : "") << "\nreads:";
    for (const DriverRead& read : reads) {
        out << " " << Hex(read.result) << ":" << Hex(static_cast<HRESULT>(read.word));
    }
    return out.str();
}

}  // namespace relayfuzz
