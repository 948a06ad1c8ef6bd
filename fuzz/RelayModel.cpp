/*
 * Replays a fuzz case as plain bookkeeping, with sinks as names in a vector and each expected Set
 * call appended to a log that TakeSets hands over and empties. Poll is the full path: it empties
 * the list, scans, applies the level and gives back the sinks held for that poll. Scan and the
 * release methods can also be called directly, without Poll's state changes. StartNewList clears
 * the list and poll state, but scripted answers and the allocation count run on.
 */
#include "fuzz/RelayModel.h"

#include <utility>

#include "common/MacrovisionBroadcast.h"

namespace relayfuzz {
namespace {

// Nodes a list keeps for reuse after removal.
constexpr int SPARE_NODES = 20;

// How many items a walk takes before it ends, normally or early.
std::size_t ItemsWalked(const EnumerationPlan& plan, std::size_t items)
{
    return plan.endAt < items ? plan.endAt : items;
}

}  // namespace

// Keeps a reference to the case and pointers into its filters and pins, so the case must outlive
// the model and its vectors must not change.
RelayModel::RelayModel(const RelayCase& described) : relayCase(described)
{
    for (std::size_t filter = 0; filter < relayCase.filters.size(); ++filter) {
        const FilterPlan& plan = relayCase.filters[filter];
        objects[RelayCase::PropertySetName(RelayCase::FilterName(filter))] = &plan.self;
        for (std::size_t pin = 0; pin < plan.pins.size(); ++pin) {
            objects[RelayCase::PropertySetName(RelayCase::PinName(filter, pin))] = &plan.pins[pin];
        }
    }
}

bool RelayModel::Qualifies(const ObjectPlan& object)
{
    return object.offersPropertySet && object.answersCopyProtection && object.supportResult == S_OK &&
           (object.supportBits & KSPROPERTY_SUPPORT_SET) != 0;
}

void RelayModel::AddSink(const std::string& propertySetName, SinkHold hold)
{
    // A spare node costs no allocation, so it can neither trigger an injected fault nor move the
    // count towards one.
    if (spareCount > 0) {
        --spareCount;
    } else {
        ++nodeAllocations;
        const auto& fault = relayCase.allocationFault;
        if (fault && (nodeAllocations == fault->nth || (fault->everyCallFrom && nodeAllocations > fault->nth))) {
            return;  // no node: the sink is not added
        }
    }
    sinks.push_back({propertySetName, hold});
}

void RelayModel::FreeNode()
{
    // Releasing 25 sinks with no spares leaves 20, so adding 25 again allocates 5.
    if (spareCount < SPARE_NODES) {
        ++spareCount;
    }
}

HRESULT RelayModel::NextSetAnswer(const std::string& propertySetName)
{
    const ObjectPlan& object = *objects.at(propertySetName);
    // Counted per name across lists: with a script of two answers, the third call and later ones
    // get setAnswer.
    const std::size_t call = setCalls[propertySetName]++;
    return call < object.setScript.size() ? object.setScript[call] : object.setAnswer;
}

void RelayModel::StartNewList(bool outerPropertySetGiven)
{
    outerPropertySet = outerPropertySetGiven;
    sinks.clear();
    spareCount = 0;
    currentLevel = 0;
    driverStateValid = false;
    pollSinkRefused = false;
    scanAgain = false;
}

HRESULT RelayModel::Scan()
{
    if (!relayCase.proxyGivesFilter || !relayCase.captureInGraph) {
        return E_UNEXPECTED;
    }
    const EnumerationPlan& filterEnumeration = relayCase.filterEnumeration;
    if (FAILED(filterEnumeration.result) || !filterEnumeration.givesEnumerator) {
        return E_UNEXPECTED;
    }
    // Each walked filter overwrites this, so the last one's pin enumeration decides what Scan
    // returns.
    HRESULT result = filterEnumeration.result;
    const std::size_t filters = ItemsWalked(filterEnumeration, relayCase.filters.size());
    for (std::size_t filter = 0; filter < filters; ++filter) {
        const FilterPlan& plan = relayCase.filters[filter];
        const bool isCapture = filter == relayCase.captureIndex;
        // The capture filter carries this handler, whether or not it answers
        // for it.
        const SinkHold counted = isCapture || plan.carriesHandler ? SinkHold::UntilPollEnds : SinkHold::UntilRescan;
        // Set even when AddSink found no node, so a qualifying pin still keeps its filter off the
        // list.
        bool pinFound = false;
        result = plan.pinEnumeration.result;
        if (SUCCEEDED(plan.pinEnumeration.result) && plan.pinEnumeration.givesEnumerator) {
            const std::size_t pins = ItemsWalked(plan.pinEnumeration, plan.pins.size());
            for (std::size_t pin = 0; pin < pins; ++pin) {
                if (Qualifies(plan.pins[pin])) {
                    AddSink(RelayCase::PropertySetName(RelayCase::PinName(filter, pin)), counted);
                    pinFound = true;
                }
            }
        }
        if (!pinFound && Qualifies(plan.self)) {
            // The proxy's property set is the capture filter's own.
            const bool outersOwnSet = isCapture && outerPropertySet;
            AddSink(RelayCase::PropertySetName(RelayCase::FilterName(filter)),
                    outersOwnSet ? SinkHold::Uncounted : counted);
        }
    }
    ApplyLevel(0);
    return result;
}

HRESULT RelayModel::ApplyLevel(ULONG level)
{
    // Nothing is sent here, and pollSinkRefused keeps its value.
    if (level == currentLevel) {
        return S_OK;
    }
    HRESULT result = S_OK;
    pollSinkRefused = false;
    for (const ModelSink& sink : sinks) {
        sets.push_back({sink.name, level});
        const HRESULT answer = NextSetAnswer(sink.name);
        // The first failure is the one returned, but the remaining sinks are still sent the level.
        if (FAILED(answer) && result == S_OK) {
            result = answer;
        }
        if (FAILED(answer) && sink.hold == SinkHold::UntilPollEnds) {
            pollSinkRefused = true;
        }
    }
    // currentLevel stays as it was, so asking for the same level again sends it to every sink
    // again.
    if (FAILED(result)) {
        return result;
    }
    currentLevel = level;
    return S_OK;
}

void RelayModel::ReleaseAllSinks()
{
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        FreeNode();
    }
    sinks.clear();
}

bool RelayModel::ReleasePollSinks()
{
    std::vector<ModelSink> kept;
    for (ModelSink& sink : sinks) {
        if (sink.hold == SinkHold::UntilPollEnds) {
            FreeNode();
        } else {
            kept.push_back(std::move(sink));
        }
    }
    sinks = std::move(kept);
    return std::exchange(pollSinkRefused, false);
}

void RelayModel::Poll(const DriverRead& read)
{
    if (FAILED(read.result)) {
        // currentLevel is kept, so if it was 3, the scan at the next good read sends 0 to the
        // sinks it finds.
        if (driverStateValid) {
            ReleaseAllSinks();
            driverStateValid = false;
        }
        return;
    }
    const bool scans = !driverStateValid || (read.word & orvantek::STATE_RESCAN_FLAG) != 0 || scanAgain;
    if (scans) {
        // Comes before the scan so that the freed nodes are spares for it to reuse.
        ReleaseAllSinks();
        Scan();
        // Needed when a sink refused the scan's 0 or the scan ended early, since currentLevel is
        // then still the old level. If the word's level is also 0, the next call sends nothing and
        // a refusal noted in the scan survives to ReleasePollSinks.
        currentLevel = 0;
        driverStateValid = true;
    }
    ApplyLevel(read.word & orvantek::STATE_LEVEL_MASK);
    if (scans) {
        scanAgain = ReleasePollSinks();
    }
}

std::vector<ExpectedSet> RelayModel::TakeSets()
{
    return std::exchange(sets, {});
}

}  // namespace relayfuzz
