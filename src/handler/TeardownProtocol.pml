/*
 * The handlers' start, teardown and the module's unload, as these parties
 * see them: the application, which lets go of each outer object (a proxy)
 * at any moment, perhaps holding the loader lock (a release from DllMain or
 * a static destructor), and which may end the process; each handler's
 * worker thread, whose start needs the loader lock, whose polls call its own
 * outer through the gate (the driver read, the Set on the outer's own
 * property set, the scan's QueryFilterInfo, none of which takes a reference
 * on the outer) and take references on filters only as a graph holds them,
 * any of which may turn out to be the last; and COM, which unloads the
 * module once DllCanUnloadNow answers S_OK.
 *
 * Two configurations, each checked exhaustively by scripts/model-check.sh:
 *   (default)        two handlers, each in the graph of the other: each
 *                    one's scan finds the other's outer, whose own property
 *                    set is a sink, so each worker may make the other's last
 *                    release. The application's reference on an outer
 *                    stands for the graph's, and its release for the
 *                    graph's letting go of that filter.
 *   -DGRAPH_AND_EXIT one handler whose outer is in a graph of its own count:
 *                    the application holds the graph, the graph holds the
 *                    outer, the scan's QueryFilterInfo takes a reference on
 *                    the graph. The application may end the process:
 *                    ExitProcess kills the worker wherever it is (its event
 *                    never set, its thread handle signalled), and then the
 *                    graph's release comes from DLL_PROCESS_DETACH, under
 *                    the loader lock.
 *
 * Properties:
 *   - every thread ends, with no deadlock (spin's end-state check);
 *   - an outer that its application let go of is destroyed, and the handler
 *     of a destroyed outer is freed, unless the process is ending (checked
 *     once nothing can move any more);
 *   - nothing touches a freed handler or start record, and no worker calls
 *     a freed outer: a call through the gate is still inside the outer when
 *     it leaves;
 *   - a reference is taken only on an outer that is alive, with a count
 *     above 0. A gated call itself may meet an outer in its destruction: its
 *     count reaches 0 before the destruction comes to the handler and
 *     closes the gate, and no protocol of the handler can see that moment;
 *     the outer's memory lasts until then, and the call takes nothing;
 *   - outside the scan, no reference is taken on a graph whose count
 *     reached 0;
 *   - no thread runs module code after the module is unloaded;
 *   - DllCanUnloadNow never answers S_OK while handler code can still run.
 *
 * Variants, each of which the check must find failing (the configuration
 * where its fault shows in brackets):
 *   -DNO_START_RECORD    the destructor always waits for the worker, even
 *                        one that has not started: its start needs the
 *                        loader lock the releasing thread may hold [default];
 *   -DEVENT_ONLY_WAIT    the destructor waits for the worker's event alone,
 *                        which a worker killed by ExitProcess never sets
 *                        [GRAPH_AND_EXIT];
 *   -DGATE_WAITS_FOR_DRAIN_ONLY
 *                        the gate's close waits for the calls in flight
 *                        alone; one of a killed worker never leaves
 *                        [GRAPH_AND_EXIT];
 *   -DHELD_ACROSS_POLLS  the sink on the other handler's outer keeps its
 *                        reference from one poll to the next: after the
 *                        application lets go, each worker holds the other's
 *                        outer and neither reaches 0 [default];
 *   -DGRAPH_LOOKUP       a level change finds the capture filter's sink again
 *                        through the graph: a QueryFilterInfo outside the
 *                        scan takes a reference on a graph in its
 *                        destruction [GRAPH_AND_EXIT];
 *   -DHANDOVER_LOAD_STORE
 *                        the hand-over's exchange done as a load, then a
 *                        store, on each side: both sides may see the other's
 *                        step as not yet done and neither frees the handler
 *                        [default];
 *   -DPREVIOUS_WAIT      the destructor waits for the worker thread's end
 *                        alone, which needs the loader lock the releasing
 *                        thread may hold [default];
 *   -DPREVIOUS_HANDOVER  only a handler's own worker hands the destruction
 *                        over; on the other handler's worker it waits, and
 *                        two workers can wait for each other [default];
 *   both at once         the protocol before these two changes [default];
 *   -DNO_GATE            the hand-over without the gate: a worker may still
 *                        be inside its outer when that outer is freed
 *                        [default];
 *   -DBORROWED_LOOKUP    the scan reaches the capture filter's pins through
 *                        the borrowed pointer, inside the gate, instead of
 *                        through the graph: a reference taken on an outer
 *                        whose count is already 0 [default];
 *   -DSINKS_BEFORE_EVENT the worker gives its sinks back before its event:
 *                        a renderer's destruction waits for a thread of its
 *                        own, whose end needs the loader lock that the
 *                        releasing thread holds while it waits for the event
 *                        [default];
 *   -DOLD_PROTOCOL       before any hand-over or start record: every
 *                        destruction waits for the worker thread, so a last
 *                        release on the worker waits for itself [default].
 *
 * A line where a thread may wait for another ends in a comment that says
 * what it waits for (waits: or needs:); scripts/model-check.sh names a
 * deadlock by the lines its stuck threads wait at.
 *
 * Abstracted away: what a poll reads and sends (one gated call on its own
 * outer stands for the read and the Set on the outer's own property set; the
 * renderers' sinks, which hold their own references, are given back at the
 * worker's end); polls that read an unchanged driver word (they make the
 * same gated call as any other poll and change nothing, so the model's
 * worker polls only when the word changed, POLLS times at most, the first
 * read included, and otherwise waits for its stop); the apartment (joined
 * before the loop, left after the event, needing nothing the releasing
 * thread holds); server locks and class factories (only the handlers count);
 * and COM's repeated DllCanUnloadNow calls that answer S_FALSE, which change
 * nothing, so COM is a party that asks once the count is 0, as late or as
 * early as it likes.
 */

#ifdef GRAPH_AND_EXIT
#define N 1               /* handlers, each with its outer and its worker */
#define NONE_OF(flags) (!flags[0])
#else
#define N 2
#define NONE_OF(flags) (!flags[0] && !flags[1])
#endif
#define NOBODY 0
#define WORKER(h) ((h) + 1)
#define APP(o) ((o) + 3)
#define IS_WORKER(t) ((t) == 1 || (t) == 2)
#define OTHER(h) (1 - (h))
#ifndef POLLS
#define POLLS 3           /* polls whose driver word changed: a scan, a level change, a rescan */
#endif

#ifdef OLD_PROTOCOL
#define NO_START_RECORD
#endif

mtype = { ALIVE, DESTROYING, FREED };
mtype = { BODY_RUNNING, HANDED_OVER, LET_GO };
mtype = { NOT_ENTERED, ENTERED, ABANDONED };

mtype outer[N] = ALIVE;
mtype handler[N] = ALIVE;
byte outerRefs[N] = 1;     /* the graph's, and the workers' while they hold one */
bool inGraph[N] = true;    /* the graph holds the outer, and the outer knows its graph */
bool appLetGo[N] = false;  /* the application has let go of this outer */
byte lastReleaser[N] = NOBODY;
byte objectCount = N;      /* the module's live objects: the handlers */
byte moduleRefs = 1 + N;   /* COM's load, and each worker thread's own reference */
bool unloaded = false;
byte loaderLock = NOBODY;  /* the thread that holds it */
bool processExiting = false;

bool stop[N] = false;            /* the stop flag and the stop event, set together */
mtype ending[N] = BODY_RUNNING;  /* who frees the handler: one exchange on each side */
mtype record[N] = NOT_ENTERED;   /* the start record: one exchange on each side */
bool recordFreed[N] = false;
bool doneWithObject[N] = false;  /* the event the worker sets after its last access */
bool gateClosed[N] = false;
byte gateCalls[N] = 0;           /* the worker's calls in flight through the gate */
bool workerInModule[N] = true;
bool workerUsesHandler[N] = true;
bool threadEnded[N] = false;     /* the thread has ended or was killed: its handle is signalled */

#ifdef GRAPH_AND_EXIT
mtype graph = ALIVE;
byte graphRefs = 1;        /* the application's, and the worker's while it holds one */
byte graphReleaser = NOBODY;
#endif

/* Only as a graph holds it, whose count on it is above 0. */
inline TakeReference(o)
{
    assert(outer[o] == ALIVE && outerRefs[o] > 0);
    outerRefs[o]++
}

/* The renderers' sinks at the worker's end: a renderer's last release may
   wait for a thread of its own to end, which needs the loader lock. Inside
   the apartment and under the module reference, touching no handler. */
inline ReleaseSinks()
{
    atomic { loaderLock == NOBODY -> assert(!unloaded) }  /* needs: the loader lock, for a renderer's thread */
}

/* Freed on the handler's own worker, that is the worker's last access. */
inline FreeHandler(h, onOwnWorker)
{
    atomic {
        assert(handler[h] != FREED);
        handler[h] = FREED;
        objectCount--;
        if
        :: (onOwnWorker) -> workerUsesHandler[h] = false
        :: else -> skip
        fi
    }
}

inline FreeRecord(h)
{
    atomic { assert(!recordFreed[h]); recordFreed[h] = true }
}

/* `seen` is a local of the calling process. */
inline ExchangeEnding(h, value)
{
#ifdef HANDOVER_LOAD_STORE
    seen = ending[h];
    ending[h] = value
#else
    atomic { seen = ending[h]; ending[h] = value }
#endif
}

/* Close(caller): no call enters from now on; a call in flight is waited
   out, or the end of the thread that makes the calls, whichever first. */
inline CloseGate(h)
{
#ifdef NO_GATE
    skip
#else
    gateClosed[h] = true;
#ifdef GATE_WAITS_FOR_DRAIN_ONLY
    (gateCalls[h] == 0)  /* waits: the calls in flight */
#else
    (gateCalls[h] == 0 || threadEnded[h])  /* waits: the calls in flight or the caller's end */
#endif
#endif
}

/* `entered` is a local of the calling process. */
inline EnterGate(h)
{
    atomic {
        if
        :: !gateClosed[h] -> gateCalls[h]++; entered = true; assert(outer[h] != FREED)
        :: else -> entered = false
        fi
    }
}

inline LeaveGate(h)
{
    atomic { assert(outer[h] != FREED); gateCalls[h]--; entered = false }
}

/* Never pumps, never times out. */
inline WaitForWorker(h)
{
#if defined(PREVIOUS_WAIT) || defined(OLD_PROTOCOL)
    (threadEnded[h])  /* waits: the thread's end */
#elif defined(EVENT_ONLY_WAIT)
    (doneWithObject[h])  /* waits: the worker's event */
#else
    (doneWithObject[h] || threadEnded[h])  /* waits: the worker's event or the thread's end */
#endif
}

/* The handler's destructor, the stop already requested. `seen` is a local
   of the calling process. */
inline DestroyHandler(h, onOwnWorker)
{
#ifdef NO_START_RECORD
    seen = ENTERED;
#else
    atomic {
        seen = record[h];
        record[h] = ABANDONED;
        if
        :: seen == NOT_ENTERED -> workerUsesHandler[h] = false  /* it will touch nothing of the object */
        :: else -> skip
        fi
    }
#endif
    if
    :: seen == NOT_ENTERED -> skip  /* the thread frees the record when it starts */
    :: else ->
        if
        :: !(onOwnWorker) -> WaitForWorker(h)
        :: else -> skip
        fi;
#ifndef NO_START_RECORD
        FreeRecord(h)
#endif
    fi;
    FreeHandler(h, onOwnWorker)
}

/* The handler's last release, on `thread`, inside its outer's destruction. */
inline LastHandlerRelease(h, thread)
{
    if
#ifndef OLD_PROTOCOL
#ifdef PREVIOUS_HANDOVER
    :: thread == WORKER(h) ->
#else
    :: IS_WORKER(thread) ->
#endif
        CloseGate(h);
        stop[h] = true;
        ExchangeEnding(h, HANDED_OVER);
        if
        :: seen == LET_GO -> DestroyHandler(h, thread == WORKER(h))
        :: else -> skip          /* the worker frees it after its loop */
        fi
#endif
    :: else ->
        assert(handler[h] == ALIVE);
        CloseGate(h);
        handler[h] = DESTROYING;
        stop[h] = true;
        DestroyHandler(h, false)
    fi
}

/* The outer's Release on `thread`; the one that brings its count to 0
   destroys it there, and the proxy's destruction releases its handler. */
inline ReleaseOuter(o, thread)
{
    atomic {
        assert(outer[o] != FREED);
        outerRefs[o]--;
        if
        :: outerRefs[o] == 0 -> outer[o] = DESTROYING; lastReleaser[o] = thread
        :: else -> skip
        fi
    }
    if
    :: lastReleaser[o] == thread ->
        LastHandlerRelease(o, thread);
        outer[o] = FREED
    :: else -> skip
    fi
}

#ifdef GRAPH_AND_EXIT
/* QueryFilterInfo through the borrowed capture filter: the reference it
   takes is the graph's own AddRef, on a graph the filter still names. */
inline TakeGraphReference()
{
    assert(graph == ALIVE && graphRefs > 0);
    graphRefs++
}

/* The graph's destruction takes its filters out (their graph pointer goes)
   before it releases them. */
inline ReleaseGraph(thread)
{
    atomic {
        assert(graph == ALIVE && graphRefs > 0);
        graphRefs--;
        if
        :: graphRefs == 0 -> graph = DESTROYING; graphReleaser = thread
        :: else -> skip
        fi
    }
    if
    :: graphReleaser == thread ->
        atomic { inGraph[0] = false; appLetGo[0] = true };
        ReleaseOuter(0, thread);
        graph = FREED
    :: else -> skip
    fi
}

/* ExitProcess ends every other thread, then runs DLL_PROCESS_DETACH with
   the loader lock held. */
inline ExitProcess()
{
    atomic { loaderLock == NOBODY -> processExiting = true; threadEnded[0] = true; loaderLock = APP(0) }
}

proctype Application()
{
    bool locked = false;
    mtype seen;
    if
    :: ExitProcess();
       ReleaseGraph(APP(0))      /* a plugin's DLL_PROCESS_DETACH, or a static destructor run there */
    :: if
       :: atomic { loaderLock == NOBODY -> loaderLock = APP(0) }; locked = true
       :: true -> skip
       fi;
       ReleaseGraph(APP(0));
       if
       :: locked -> loaderLock = NOBODY
       :: else -> skip
       fi;
       if
       :: ExitProcess()
       :: true -> skip
       fi
    fi
}
#else
proctype Application(byte o)
{
    bool locked = false;
    mtype seen;
    /* Without the lock first: spin then meets the old protocol's own
       fault, the worker's wait for itself, before the loader lock's. */
    if
    :: true -> skip
    :: atomic { loaderLock == NOBODY -> loaderLock = APP(o) }; locked = true
    fi;
    atomic { inGraph[o] = false; appLetGo[o] = true };
    ReleaseOuter(o, APP(o));
    if
    :: locked -> loaderLock = NOBODY
    :: else -> skip
    fi
}
#endif

proctype Worker(byte h)
{
    bool entered = false;
    bool ownHeld = false;        /* the capture filter's pin, a sink until the poll ends */
    bool otherHeld = false;      /* the other handler's outer, a sink until the poll ends */
    bool graphHeld = false;
    byte polls = 0;
    mtype seen;
    mtype start = NOT_ENTERED;
#ifdef GRAPH_AND_EXIT
    {
#endif
    /* the thread's start needs the loader lock; its first act decides the record */
    atomic {
        loaderLock == NOBODY ->  /* needs: the loader lock, for the thread's start */
#ifndef NO_START_RECORD
        assert(!recordFreed[h]);
        start = record[h];
        record[h] = ENTERED
#else
        skip
#endif
    }
    if
    :: start == ABANDONED ->
        FreeRecord(h);           /* the destructor went first and left it */
        goto leave
    :: else -> skip
    fi;
    do
    :: assert(handler[h] != FREED);
       /* the poll wait: the stop event ends it, or a new driver word */
       if
       :: stop[h] -> break
       :: polls < POLLS -> polls++
       fi;
       EnterGate(h);
       if
       :: !entered -> break
       :: else -> skip
       fi;
#ifdef BORROWED_LOOKUP
       if
       :: polls == 1 -> atomic { TakeReference(h); ownHeld = true }
       :: true -> skip
       fi;
#endif
#ifdef GRAPH_AND_EXIT
       /* The scan: the first read, or a rescan request. Its QueryFilterInfo
          may give a reference on a graph whose count has just reached 0, in
          the moment before its destruction takes the filter out: a risk the
          design accepts for a scan, which the model leaves out by scanning
          only a graph whose count is above 0. */
       if
       :: true ->
          atomic {
              if
              :: inGraph[h] && graphRefs > 0 -> TakeGraphReference(); graphHeld = true
              :: else -> skip
              fi
          }
#ifdef GRAPH_LOOKUP
       :: polls > 1 ->           /* a level change, its capture sink found again */
          atomic {
              if
              :: inGraph[h] -> TakeGraphReference(); graphHeld = true
              :: else -> skip
              fi
          }
#else
       :: polls > 1 -> skip      /* a level change: the outer and the sinks only */
#endif
       fi;
#endif
       LeaveGate(h);
#ifdef GRAPH_AND_EXIT
       if
       :: graphHeld ->
          atomic {               /* EnumFilters: the capture filter as the graph holds it */
              if
              :: inGraph[h] -> TakeReference(h); ownHeld = true
              :: else -> skip
              fi
          };
          ReleaseGraph(WORKER(h));
          graphHeld = false
       :: else -> skip
       fi;
#else
       if
       :: true ->                /* the scan: filters found as the graph holds them */
#ifdef HELD_ACROSS_POLLS
          if
          :: otherHeld -> ReleaseOuter(OTHER(h), WORKER(h)); otherHeld = false
          :: else -> skip
          fi;
#endif
          atomic {
              if
              :: inGraph[h] && !ownHeld -> TakeReference(h); ownHeld = true
              :: else -> skip
              fi
          };
          atomic {
              if
              :: inGraph[OTHER(h)] -> TakeReference(OTHER(h)); otherHeld = true
              :: else -> skip
              fi
          }
       :: polls > 1 -> skip
       fi;
       /* the level, through the references held */
       assert(!otherHeld || (outer[OTHER(h)] == ALIVE && outerRefs[OTHER(h)] > 0));
#endif
       assert(!ownHeld || (outer[h] == ALIVE && outerRefs[h] > 0));
       /* the poll's end: the sinks on filters that carry a handler go back */
       if
       :: ownHeld -> ReleaseOuter(h, WORKER(h)); ownHeld = false
       :: else -> skip
       fi;
#if !defined(GRAPH_AND_EXIT) && !defined(HELD_ACROSS_POLLS)
       if
       :: otherHeld -> ReleaseOuter(OTHER(h), WORKER(h)); otherHeld = false
       :: else -> skip
       fi;
#endif
       if
       :: gateClosed[h] -> break  /* its outer went: no Set, no further call */
       :: else -> skip
       fi
    od;
    /* exit steps */
    assert(handler[h] != FREED);
#ifndef OLD_PROTOCOL
#ifdef SINKS_BEFORE_EVENT
    ReleaseSinks();
#endif
    ExchangeEnding(h, LET_GO);
    if
    :: seen == HANDED_OVER ->
        doneWithObject[h] = true;  /* so that the destructor's Wait returns at once */
        DestroyHandler(h, true)
    :: else ->
        atomic { doneWithObject[h] = true; workerUsesHandler[h] = false }  /* the last access */
    fi;
#ifndef SINKS_BEFORE_EVENT
    ReleaseSinks();
#endif
#ifdef HELD_ACROSS_POLLS
    if
    :: otherHeld -> ReleaseOuter(OTHER(h), WORKER(h)); otherHeld = false
    :: else -> skip
    fi;
#endif
leave:
    /* FreeLibraryAndExitThread: the reference goes and the thread leaves the
       module's code in one call that does not return into it; the thread's
       end, and an unload, need the loader lock */
    atomic {
        loaderLock == NOBODY ->
        assert(!unloaded);
        moduleRefs--;
        if
        :: moduleRefs == 0 -> unloaded = true
        :: else -> skip
        fi;
        workerInModule[h] = false;
        threadEnded[h] = true
    }
#else
    workerUsesHandler[h] = false;  /* running lowered: the last access */
leave:
    atomic {
        loaderLock == NOBODY ->
        assert(!unloaded);         /* returning from the thread routine */
        workerInModule[h] = false;
        threadEnded[h] = true
    }
#endif
#ifdef GRAPH_AND_EXIT
    } unless { processExiting }   /* killed by ExitProcess */
#endif
}

proctype Com()
{
#ifdef GRAPH_AND_EXIT
    {
#endif
    /* DllCanUnloadNow answers S_OK only with no live object; FreeLibrary
       takes the loader lock */
    atomic {
        objectCount == 0 && loaderLock == NOBODY ->
        assert(NONE_OF(workerUsesHandler));
        moduleRefs--;
        if
        :: moduleRefs == 0 -> unloaded = true; assert(NONE_OF(workerInModule))
        :: else -> skip
        fi
    }
#ifdef GRAPH_AND_EXIT
    } unless { processExiting }
#endif
}

#define LEFT_ALIVE(o) (!processExiting && appLetGo[o] && outer[o] == ALIVE)
#define LEAKED(h) (!processExiting && outer[h] == FREED && handler[h] != FREED)
#ifdef NO_START_RECORD
#define RECORD_LEAKED(h) false
#else
#define RECORD_LEAKED(h) (!processExiting && threadEnded[h] && handler[h] == FREED && !recordFreed[h])
#endif

/* Once nothing can move any more: whatever is still waiting then is a
   deadlock, which spin reports as an invalid end state once this has run. */
proctype EndCheck()
{
    timeout ->
#ifdef GRAPH_AND_EXIT
    assert(!LEFT_ALIVE(0));
    assert(!LEAKED(0));
    assert(!RECORD_LEAKED(0))
#else
    assert(!LEFT_ALIVE(0) && !LEFT_ALIVE(1));
    assert(!LEAKED(0) && !LEAKED(1));
    assert(!RECORD_LEAKED(0) && !RECORD_LEAKED(1))
#endif
}

init
{
#ifdef OLD_PROTOCOL
    moduleRefs = 1;
#endif
    atomic {
#ifdef GRAPH_AND_EXIT
        run Worker(0);
        run Application();
#else
        run Worker(0);
        run Worker(1);
        run Application(0);
        run Application(1);
#endif
        run Com();
        run EndCheck()
    }
}
