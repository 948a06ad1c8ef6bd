/*
 * Plays one decoded case against the sink list and the poll loop, and in step against RelayModel,
 * and returns the differences as text. The case is built into a graph of doubles; each action on
 * the code under test is paired with the model's own, and a Checker then compares list, Set calls
 * and references. Three runs share the same doubles, model and Checker, so what one run leaves
 * behind is where the next begins. Their order, and the point where the allocation fault is armed,
 * are therefore part of what a case means.
 */
#include "fuzz/RelayFuzzHarness.h"

#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"
#include "fuzz/RelayCase.h"
#include "fuzz/RelayModel.h"
#include "hostplatform/TestHooks.h"
#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/PollLoop.h"
#include "testsupport/doubles/DriverStateDouble.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/FilterWithHandlerDouble.h"
#include "testsupport/doubles/GraphDouble.h"

namespace relayfuzz {
namespace {

using testsupport::FilterDouble;
using testsupport::PropertySetDouble;

// Moves the test clock past the deadline of the poll loop's wait.
constexpr std::uint64_t ONE_POLL_MS = orvantek::POLL_INTERVAL_MS + 1;

// Loads a plan into its double. This happens once per case, so scripted Set answers used up in one
// run are not served again in the next.
void Configure(PropertySetDouble& propertySet, const ObjectPlan& plan)
{
    // A property set that is asked about another property refuses this one.
    const DWORD answered = orvantek::AM_PROPERTY_COPY_MACROVISION + (plan.answersCopyProtection ? 0 : 1);
    propertySet.AnswerQuerySupported(orvantek::AM_KSPROPSETID_CopyProt, answered, plan.supportResult, plan.supportBits);
    propertySet.AnswerSet(plan.setAnswer);
    propertySet.ScriptSet(plan.setScript);
}

// Carries only the walk. The result of the enumeration call and whether it gives an enumerator go
// to the double separately, through AnswerEnumPins or AnswerEnumFilters.
testsupport::EnumerationScript Script(const EnumerationPlan& plan)
{
    testsupport::EnumerationScript script;
    script.endAt = plan.endAt;
    script.endResult = plan.endResult;
    return script;
}

// The doubles of one case: the graph, its filters and pins, and the proxy,
// whose IKsPropertySet is the capture filter's own.
class GraphUnderTest {
public:
    explicit GraphUnderTest(const RelayCase& relayCase) : captureInGraph(relayCase.captureInGraph)
    {
        for (std::size_t index = 0; index < relayCase.filters.size(); ++index) {
            const FilterPlan& plan = relayCase.filters[index];
            const std::string name = RelayCase::FilterName(index);
            // Each double lives on the heap, so the references and raw pointers taken to it below
            // stay valid while the vector grows.
            filters.push_back(plan.carriesHandler ? std::make_unique<testsupport::FilterWithHandlerDouble>(name)
                                                  : std::make_unique<FilterDouble>(name));
            FilterDouble& filter = *filters.back();
            if (plan.self.offersPropertySet) {
                Register(filter.OfferPropertySet(), plan.self);
            }
            filter.AnswerEnumPins(plan.pinEnumeration.result, plan.pinEnumeration.givesEnumerator);
            filter.ScriptPinEnumeration(Script(plan.pinEnumeration));
            for (std::size_t pin = 0; pin < plan.pins.size(); ++pin) {
                testsupport::PinDouble& pinDouble = filter.AddPin("p" + std::to_string(pin));
                if (plan.pins[pin].offersPropertySet) {
                    Register(pinDouble.OfferPropertySet(), plan.pins[pin]);
                }
            }
        }
        graph.AnswerEnumFilters(relayCase.filterEnumeration.result, relayCase.filterEnumeration.givesEnumerator);
        graph.ScriptFilterEnumeration(Script(relayCase.filterEnumeration));
        capture = filters[relayCase.captureIndex].get();
        for (const auto& filter : filters) {
            // A capture filter left out of the graph still exists and still backs the proxy; only
            // the graph's enumeration misses it.
            if (filter.get() != capture || captureInGraph) {
                graph.Add(*filter);
            }
        }
        // Not null, because Decode makes the capture filter offer a property set whatever its
        // shape byte says. A case built another way has to keep to that.
        PropertySetDouble* proxyDouble = capture->PropertySet();
        if (relayCase.proxyGivesFilter) {
            proxyDouble->ForwardQueriesTo(capture->Unknown());
        }
        proxy = proxyDouble;
    }

    IKsPropertySet* Proxy() const { return proxy; }

    // The name of the double behind a sink pointer, or "?" for a stranger.
    std::string NameOf(const IKsPropertySet* sink) const
    {
        // Looks the pointer up by address and never dereferences it, so a pointer the list should
        // not hold is reported as "?" and not followed.
        const auto found = names.find(sink);
        return found == names.end() ? "?" : found->second;
    }

    testsupport::ReferenceCounts References() const
    {
        testsupport::ReferenceCounts counts;
        graph.CollectReferences(counts);
        // The graph cannot reach a capture filter that was not added to it, so its counts are
        // collected here; without this a reference leaked on it would go unnoticed.
        if (!captureInGraph) {
            capture->CollectReferences(counts);
        }
        return counts;
    }

    // Set calls made since the last call, in the order they were made.
    std::vector<testsupport::SetCall> TakeSets()
    {
        std::vector<testsupport::SetCall> all = testsupport::SetsInCallOrder(propertySets);
        // Skips what earlier calls handed out: with 5 calls logged and setsSeen at 3, the last two
        // are returned and setsSeen becomes 5. This relies on the log only growing and keeping its
        // order.
        std::vector<testsupport::SetCall> fresh(all.begin() + static_cast<std::ptrdiff_t>(setsSeen), all.end());
        setsSeen = all.size();
        return fresh;
    }

private:
    void Register(PropertySetDouble& propertySet, const ObjectPlan& plan)
    {
        Configure(propertySet, plan);
        propertySets.push_back(&propertySet);
        // The key converts to the IKsPropertySet base pointer, the same type NameOf is asked
        // about, so both sides compare the same address.
        names[&propertySet] = propertySet.Name();
    }

    const bool captureInGraph;
    testsupport::GraphDouble graph;
    std::vector<std::unique_ptr<FilterDouble>> filters;
    // Points into filters, which owns the double.
    FilterDouble* capture = nullptr;
    IKsPropertySet* proxy = nullptr;
    std::vector<const PropertySetDouble*> propertySets;
    std::map<const IKsPropertySet*, std::string> names;
    std::size_t setsSeen = 0;
};

std::string Hex(long value)
{
    std::ostringstream out;
    // Narrowing to 32 bits first drops the sign extension where long has 64: E_FAIL prints as
    // 80004005, without leading F digits. Small levels stay short, so 2 prints as "2".
    out << std::hex << std::uppercase << static_cast<unsigned long>(static_cast<std::uint32_t>(value));
    return out.str();
}

// Compares the code under test with the model and gathers violations without stopping, so one case
// can report several. Each is prefixed with the step named last, so Step has to be called before
// the action it describes.
class Checker {
public:
    Checker(GraphUnderTest& graphUnderTest, RelayModel& relayModel) : graph(graphUnderTest), model(relayModel) {}

    void Step(std::string name) { step = std::move(name); }
    const std::vector<std::string>& Violations() const { return violations; }

    void Expect(bool holds, const std::string& what)
    {
        if (!holds) {
            violations.push_back(step + ": " + what);
        }
    }

    void ExpectResult(HRESULT actual, HRESULT expected, const std::string& what)
    {
        Expect(actual == expected, what + " returned " + Hex(actual) + ", expected " + Hex(expected));
    }

    // Every double holds exactly the references the model's list owns: one
    // per counted sink, none anywhere else (graph, filters, handlers, pins,
    // enumerators).
    void References()
    {
        std::map<std::string, long> owned;
        // Counts by name, so two nodes that hold the same sink would call for two references on
        // its double.
        for (const ModelSink& sink : model.Sinks()) {
            if (sink.hold != SinkHold::Uncounted) {
                ++owned[sink.name];
            }
        }
        for (const auto& [name, count] : graph.References()) {
            const auto expected = owned.find(name);
            // A double the model's list does not own must be at 0, which is how a leaked reference
            // on a pin or an enumerator shows.
            const long wanted = expected == owned.end() ? 0 : expected->second;
            Expect(count == wanted,
                   name + " holds " + std::to_string(count) + " references, expected " + std::to_string(wanted));
        }
    }

    // The Set calls made since the last check, against the model's.
    void Sets()
    {
        const std::vector<testsupport::SetCall> actual = graph.TakeSets();
        const std::vector<ExpectedSet> expected = model.TakeSets();
        std::ostringstream seen;
        bool same = actual.size() == expected.size();
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const testsupport::SetCall& call = actual[i];
            const ULONG value = call.value.value_or(0xFFFFFFFFu);
            seen << " " << call.sink << "=" << value;
            // The order counts as well as the content. The index test protects expected when more
            // calls were made than the model foresaw: with 3 against 2, same is already false and
            // expected[2] is not touched.
            same = same && i < expected.size() && expected[i] == ExpectedSet{call.sink, value};
            Expect(IsEqualGUID(call.propertySet, orvantek::AM_KSPROPSETID_CopyProt) &&
                       call.propertyId == orvantek::AM_PROPERTY_COPY_MACROVISION && call.instanceData == nullptr &&
                       call.instanceLength == 0 && call.value.has_value() && call.dataLength == sizeof(ULONG),
                   "Set on " + call.sink + " is not the copy-protection request");
        }
        if (!same) {
            std::ostringstream wanted;
            for (const ExpectedSet& call : expected) {
                wanted << " " << call.sink << "=" << call.value;
            }
            Expect(false, "Set calls were" + seen.str() + "; expected" + wanted.str());
        }
    }

    // The property set double a node stands for; the outer's own set is held
    // by no pointer of the node.
    static const IKsPropertySet* SinkOf(const orvantek::MacrovisionSinkList& list, const orvantek::SinkNode& node)
    {
        return node.reference == orvantek::SinkReference::OuterPropertySet ? list.OuterPropertySet() : node.sink;
    }

    static SinkHold HoldOf(const orvantek::SinkNode& node)
    {
        // There is no default, so a compiler that warns about unhandled enumerators points here
        // when a kind of reference is added.
        switch (node.reference) {
        case orvantek::SinkReference::Owned:
            return SinkHold::UntilRescan;
        case orvantek::SinkReference::UntilPollEnds:
            return SinkHold::UntilPollEnds;
        case orvantek::SinkReference::OuterPropertySet:
            break;
        }
        return SinkHold::Uncounted;
    }

    static std::string Describe(SinkHold hold)
    {
        switch (hold) {
        case SinkHold::UntilRescan:
            return "until the next rescan";
        case SinkHold::UntilPollEnds:
            return "until the poll ends";
        case SinkHold::Uncounted:
            break;
        }
        return "without a reference";
    }

    // The list itself: its nodes in the model's order, each held as the
    // model says, linked both ways, no filter beside one of its pins, its
    // spares and its currentLevel.
    void List(const orvantek::MacrovisionSinkList& list)
    {
        std::vector<std::string> expected;
        for (const ModelSink& sink : model.Sinks()) {
            expected.push_back(sink.name);
        }
        std::vector<std::string> actual;
        const orvantek::SinkNode* previous = nullptr;
        // Stops one node past the expected count, so a list linked into a ring still ends: with 2
        // sinks expected, at most 3 nodes are visited. The extra node is enough to make the
        // comparison below fail.
        for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr && actual.size() <= expected.size();
             node = node->nextNode) {
            Expect(node->prevNode == previous, "node " + std::to_string(actual.size()) + " is linked back wrongly");
            const std::string name = graph.NameOf(SinkOf(list, *node));
            // The hold is compared only where the names agree; a missing or extra node would
            // otherwise add a misleading hold violation for each node after it.
            if (actual.size() < expected.size() && name == expected[actual.size()]) {
                const SinkHold wanted = model.Sinks()[actual.size()].hold;
                Expect(HoldOf(*node) == wanted,
                       name + " is held " + Describe(HoldOf(*node)) + ", expected " + Describe(wanted));
            }
            actual.push_back(name);
            previous = node;
        }
        // For an empty list previous is still null, so lastNode must be null too.
        Expect(list.LastNode() == previous, "lastNode is not the last node");
        Expect(list.NodeCount() == static_cast<LONG>(actual.size()),
               "nodeCount " + std::to_string(list.NodeCount()) + " for " + std::to_string(actual.size()) + " nodes");
        Expect(actual == expected, "sinks" + Joined(actual) + "; expected" + Joined(expected));
        for (const std::string& sink : actual) {
            // From "f1:ks" the owner is "f1", a filter, and "f1.p0:ks" in the same list would
            // break the rule. The dot in the prefix keeps a filter from matching another whose
            // name merely starts the same.
            const std::string owner = sink.substr(0, sink.find(':'));
            if (owner.find('.') != std::string::npos) {
                continue;  // a pin
            }
            const std::string pinPrefix = owner + ".";
            const std::string besideItsPin = "filter " + owner + " stands beside its pin ";
            for (const std::string& other : actual) {
                Expect(other.rfind(pinPrefix, 0) != 0, besideItsPin + other);
            }
        }

        LONG spares = 0;
        // Bounded like the walk above: it gives up at one more than the capacity, so a ring among
        // the spares ends and shows as a wrong count.
        for (const orvantek::SinkNode* node = list.FirstSpare(); node != nullptr && spares <= list.SpareCapacity();
             node = node->nextNode) {
            ++spares;
        }
        Expect(list.SpareCount() == spares,
               "spareCount " + std::to_string(list.SpareCount()) + " for " + std::to_string(spares) + " spare nodes");
        // The counter is checked twice: above against the chain it describes, here against the
        // model, as both could be wrong together.
        Expect(list.SpareCount() == model.SpareCount(),
               "spareCount " + std::to_string(list.SpareCount()) + ", expected " + std::to_string(model.SpareCount()));
        Expect(list.CurrentLevel() == model.CurrentLevel(),
               "currentLevel " + Hex(list.CurrentLevel()) + ", expected " + Hex(model.CurrentLevel()));
    }

    // For use while the list can be reached. Once it is destroyed, or while it lives inside the
    // poll loop, only Sets and References can be checked.
    void All(const orvantek::MacrovisionSinkList& list)
    {
        List(list);
        Sets();
        References();
    }

private:
    static std::string Joined(const std::vector<std::string>& names)
    {
        // The leading space of each name lets callers append the result straight to a word.
        std::string joined;
        for (const std::string& name : names) {
            joined += " " + name;
        }
        return joined.empty() ? " (none)" : joined;
    }

    GraphUnderTest& graph;
    RelayModel& model;
    std::string step = "start";
    std::vector<std::string> violations;
};

// A sink list driven directly, as the poll loop would drive it: filled by one
// scan, given levels (the poll's give-back after the first), emptied, filled
// again and destroyed. With the outer's property set, as the handler makes
// it, or without, when the capture filter's own is held like its pins.
void RunDirectList(const RelayCase& relayCase, const GraphUnderTest& graph, RelayModel& model, Checker& check,
                   bool outerPropertySetGiven)
{
    const std::string run = outerPropertySetGiven ? "direct " : "direct, no outer set, ";
    // The model must be told the same choice of outer set as the list gets below, since it decides
    // whether the capture filter's own set is held by reference.
    model.StartNewList(outerPropertySetGiven);
    {
        // The capture filter as the handler's creator takes it, carried without a reference.
        orvantek::InterfaceHolder<IBaseFilter> capture(graph.Proxy());
        orvantek::MacrovisionSinkList list(capture.Get(), orvantek::ComIdentity(capture.Get()), nullptr,
                                           outerPropertySetGiven ? graph.Proxy() : nullptr);
        // Given up before the first check, because References allows for the sinks' references
        // only and would report the holder's as a leak.
        capture.Reset();

        const auto givePollSinksBack = [&] {
            check.Step(run + "ReleasePollSinks");
            const bool refused = list.ReleasePollSinks();
            check.Expect(refused == model.ReleasePollSinks(), "ReleasePollSinks told a refusal wrongly");
            check.All(list);
        };
        check.Step(run + "scan");
        // C++ leaves open which argument is evaluated first, so the list and the model must not
        // depend on one another.
        check.ExpectResult(list.ScanGraph(), model.Scan(), "ScanGraph");
        check.All(list);
        // A poll gives them back right after the level that follows its scan.
        for (std::size_t i = 0; i < relayCase.directLevels.size(); ++i) {
            const ULONG level = relayCase.directLevels[i];
            check.Step(run + "ApplyLevel(" + Hex(level) + ")");
            check.ExpectResult(list.ApplyLevel(level), model.ApplyLevel(level), "ApplyLevel");
            check.All(list);
            // Levels {2, 3} thus run as scan, 2, give back, 3. Without levels the give-back
            // follows the scan directly, through the test after the loop, so it happens once
            // either way.
            if (i == 0) {
                givePollSinksBack();
            }
        }
        if (relayCase.directLevels.empty()) {
            givePollSinksBack();
        }
        check.Step(run + "ReleaseAllSinks");
        // S_OK is expected whatever the plans' Set answers are.
        check.ExpectResult(list.ReleaseAllSinks(), S_OK, "ReleaseAllSinks");
        model.ReleaseAllSinks();
        check.All(list);
        // Filled again and not given back, so that its destruction has sinks
        // of every kind to release.
        check.Step(run + "rescan");
        check.ExpectResult(list.ScanGraph(), model.Scan(), "ScanGraph");
        check.All(list);
    }
    check.Step(run + "list destroyed");
    // The model has no destructor step, so a release stands for it: destroying the list must give
    // back the same references and make the same Set calls.
    model.ReleaseAllSinks();
    check.Sets();
    check.References();
}

// The poll loop on a thread of its own, one poll per scripted read.
void RunPollLoop(const RelayCase& relayCase, GraphUnderTest& graph, RelayModel& model, Checker& check)
{
    model.StartNewList(true);
    testsupport::DriverStateDouble driver;
    std::vector<testsupport::DriverStateAnswer> answers;
    for (const DriverRead& read : relayCase.reads) {
        answers.push_back({read.result, read.word});
    }
    driver.Script(answers);

    // Manual-reset and not signalled at first, so that once set it stays set until the loop looks
    // at it.
    HANDLE stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    check.Step("poll loop start");
    check.Expect(stopEvent != nullptr, "no stop event");
    if (stopEvent == nullptr) {
        return;
    }
    // Nothing changes this flag later. It ends the loop alone when the stop comes first; otherwise
    // the event does, and the two ways of stopping are tested apart.
    std::atomic<bool> stopRequested{relayCase.stopBeforeStart};
    orvantek::InterfaceHolder<IBaseFilter> capture(graph.Proxy());
    // The proxy's IKsPropertySet, the capture filter's own, stands for the
    // outer's that the handler passes.
    const orvantek::PollLoopContext context{
        capture.Get(), orvantek::ComIdentity(capture.Get()), stopEvent, &stopRequested, &driver, graph.Proxy()};
    capture.Reset();

    // Enabled before the thread starts, so that the loop's first wait already runs on the test
    // clock.
    hostplatform::TestClock::Enable();
    std::thread worker([&context] { orvantek::PollLoop(context); });
    if (!relayCase.stopBeforeStart) {
        bool waiting = hostplatform::TestClock::WaitForSleepers(1);
        check.Expect(waiting, "the loop never began its wait");
        // A loop that missed its wait gets no further polls, which would only repeat the same
        // violation.
        for (std::size_t poll = 0; waiting && poll < relayCase.reads.size(); ++poll) {
            check.Step("poll " + std::to_string(poll + 1));
            hostplatform::TestClock::Advance(ONE_POLL_MS);
            // Once the loop is back in its wait the poll is over, and this thread can read the
            // doubles without the worker changing them.
            waiting = hostplatform::TestClock::WaitForSleepers(1);
            check.Expect(waiting, "the loop did not return to its wait");
            model.Poll(relayCase.reads[poll]);
            // One read per poll, no more and no fewer: after the first advance the count must be
            // 1.
            check.Expect(driver.Reads() == static_cast<int>(poll + 1),
                         std::to_string(driver.Reads()) + " reads after " + std::to_string(poll + 1) + " polls");
            check.Sets();
            check.References();
        }
        SetEvent(stopEvent);
    }
    // The worker uses the context, the event and the test clock, so it has to end before the clock
    // is disabled, the handle closed and the locals destroyed.
    worker.join();
    hostplatform::TestClock::Disable();
    CloseHandle(stopEvent);

    check.Step("poll loop ended");
    // A loop stopped before it starts must not read at all; otherwise the count must equal the
    // script, even though the stop came after the last poll.
    const int polls = relayCase.stopBeforeStart ? 0 : static_cast<int>(relayCase.reads.size());
    check.Expect(driver.Reads() == polls, std::to_string(driver.Reads()) + " reads in " + std::to_string(polls) +
                                              " polls: the loop read after it was stopped");
    // The loop's list is gone with its thread, so the model is emptied to match and no double may
    // still hold a reference.
    model.ReleaseAllSinks();
    check.Sets();
    check.References();
}

// Clears the host's hooks and arms the case's allocation fault, counted from
// the next node allocation.
void ArmAllocationFault(const RelayCase& relayCase)
{
    hostplatform::Reset();
    if (relayCase.allocationFault) {
        hostplatform::FailCall(hostplatform::HostFunction::Allocation, relayCase.allocationFault->nth, 0,
                               relayCase.allocationFault->everyCallFrom);
    }
}

}  // namespace

// An empty result means that the code and the model agreed throughout.
std::vector<std::string> RunRelayCase(const std::uint8_t* data, std::size_t size)
{
    const RelayCase relayCase = RelayCase::Decode(data, size);
    ArmAllocationFault(relayCase);
    GraphUnderTest graph(relayCase);
    RelayModel model(relayCase);
    Checker check(graph, model);
    RunDirectList(relayCase, graph, model, check, true);
    RunPollLoop(relayCase, graph, model, check);
    // Last, so that the first two runs meet the fault as they always did;
    // armed again, so that this one meets it too.
    ArmAllocationFault(relayCase);
    // Goes together with arming the fault again: the model has to count allocations from the same
    // point as the host, or it would expect the failure at another node.
    model.RestartAllocationCount();
    RunDirectList(relayCase, graph, model, check, false);
    // Disarms the fault, so that it cannot reach into whatever the process runs next.
    hostplatform::Reset();
    return check.Violations();
}

// Decodes the bytes afresh and runs nothing, so it can describe an input whose run did not finish.
std::string DescribeRelayCase(const std::uint8_t* data, std::size_t size)
{
    return RelayCase::Decode(data, size).Describe();
}

}  // namespace relayfuzz
