/*
 * The handlers' teardown and the module's unload, with two handlers in one
 * process, as these parties see them: the application, which drops its
 * reference on each outer object (a proxy) at any moment, perhaps holding
 * the loader lock (a release from DllMain or a static destructor); each
 * handler's worker thread, whose polls call its own outer through the gate
 * (a driver read, the first query of a scan or of a capture sink's send,
 * none of which takes a reference on the outer) and take short-lived
 * references on an outer, its own or the other handler's, only as a graph
 * holds it (a scan or a capture sink's send holds a graph that holds both
 * capture filters), any of which may turn out to be the last, and whose
 * sinks, at its end, may be renderers whose destruction waits for a thread
 * of their own; and COM, which unloads the module once DllCanUnloadNow
 * answers S_OK.
 *
 * Checked exhaustively by scripts/model-check.sh:
 *   - every thread ends, with no deadlock (spin's end-state check);
 *   - nothing touches a freed handler, and no worker calls a freed outer:
 *     a call through the gate is still inside the outer when it leaves;
 *   - a reference is taken only on an outer that is alive, with a count
 *     above 0. A gated call itself may meet an outer in its destruction: its
 *     count reaches 0 before the destruction comes to the handler and
 *     closes the gate, and no protocol of the handler can see that moment;
 *     the outer's memory lasts until then, and the call takes nothing;
 *   - no thread runs module code after the module is unloaded;
 *   - DllCanUnloadNow never answers S_OK while handler code can still run.
 *
 * Variants, each of which the check must find failing:
 *   -DPREVIOUS_WAIT      a destruction on a thread that is no worker waits
 *                        for the worker thread's end, which needs the
 *                        loader lock the releasing thread may hold;
 *   -DPREVIOUS_HANDOVER  only a handler's own worker hands the destruction
 *                        over; on the other handler's worker it waits, and
 *                        two workers can wait for each other;
 *   both at once         the protocol before these two changes;
 *   -DNO_GATE            the hand-over without the gate: a worker may still
 *                        be inside its outer when that outer is freed;
 *   -DBORROWED_LOOKUP    a capture sink's send finds the sink through the
 *                        borrowed pointer, inside the gate: a reference
 *                        taken on an outer whose count is already 0;
 *   -DSINKS_BEFORE_EVENT the worker gives its sinks back before its event:
 *                        a renderer's destruction waits for a thread of its
 *                        own, whose end needs the loader lock that the
 *                        releasing thread holds while it waits for the event;
 *   -DOLD_PROTOCOL       before any hand-over: every destruction waits for
 *                        the worker thread, so a last release on the worker
 *                        waits for itself.
 *
 * Abstracted away: what a poll reads and sends (one gated call on its own
 * outer, one reference taken and released, the sends to the sinks, which
 * hold their own references, given back at the worker's end); how many
 * polls happen (any number); the stop event and the poll wait (a wait ends
 * on the event or times out at any moment); server locks and class
 * factories (only the handlers count); the apartment (joined before the
 * loop, left after the event, needing nothing the releasing thread
 * holds); and COM's repeated DllCanUnloadNow calls that answer S_FALSE,
 * which change nothing, so COM is a party that asks once the count is 0, as
 * late or as early as it likes.
 */

#define N 2               /* handlers, each with its outer and its worker */
#define NOBODY 0
#define WORKER(h) ((h) + 1)
#define APP(o) ((o) + 3)
#define IS_WORKER(t) ((t) == 1 || (t) == 2)
#define OTHER(h) (1 - (h))

mtype = { ALIVE, DESTROYING, FREED };
mtype = { BODY_RUNNING, HANDED_OVER, LET_GO };

mtype outer[N] = ALIVE;
mtype handler[N] = ALIVE;
byte outerRefs[N] = 1;     /* the application's, and the workers' while they hold one */
byte lastReleaser[N] = NOBODY;
byte objectCount = N;      /* the module's live objects: the handlers */
byte moduleRefs = 1 + N;   /* COM's load, and each worker thread's own reference */
bool unloaded = false;
byte loaderLock = NOBODY;  /* the thread that holds it */

bool stopEvent[N] = false;
bool stopRequested[N] = false;
mtype ending[N] = BODY_RUNNING;  /* who frees the handler: one exchange on each side */
bool doneWithObject[N] = false;  /* the event the worker sets after its last access */
bool gateClosed[N] = false;
byte gateCalls[N] = 0;           /* the worker's calls in flight through the gate */
bool workerInModule[N] = true;
bool workerUsesHandler[N] = true;
bool workerEnded[N] = false;     /* the thread has ended: its handle is signalled */

/* Only as a graph holds it, whose count on it is above 0. */
inline TakeReference(o)
{
    assert(outer[o] == ALIVE && outerRefs[o] > 0);
    outerRefs[o]++
}

/* The list's owned sinks at the worker's end: a renderer's last release may
   wait for a thread of its own to end, which needs the loader lock. Inside
   the apartment and under the module reference, touching no handler. */
inline ReleaseSinks()
{
    atomic { loaderLock == NOBODY -> assert(!unloaded) }
}

inline FreeHandler(h)
{
    atomic { assert(handler[h] != FREED); handler[h] = FREED; objectCount-- }
}

/* The handler's last release, on `thread`, inside its outer's destruction.
   `letGo` is a local of the calling process. */
inline LastHandlerRelease(h, thread)
{
    if
#ifndef OLD_PROTOCOL
#ifdef PREVIOUS_HANDOVER
    :: thread == WORKER(h) ->
#else
    :: IS_WORKER(thread) ->
#endif
#ifndef NO_GATE
        gateClosed[h] = true;
        (gateCalls[h] == 0);     /* a call in flight is waited out */
#endif
        stopEvent[h] = true;
        stopRequested[h] = true;
        atomic {
            letGo = (ending[h] == LET_GO);
            ending[h] = HANDED_OVER
        }
        if
        :: letGo -> (doneWithObject[h]); FreeHandler(h)
        :: else -> skip          /* the worker frees it after its loop */
        fi
#endif
    :: else ->
        assert(handler[h] == ALIVE);
#ifndef NO_GATE
        gateClosed[h] = true;
        (gateCalls[h] == 0);
#endif
        handler[h] = DESTROYING;
        stopEvent[h] = true;
        stopRequested[h] = true;
#if defined(PREVIOUS_WAIT) || defined(OLD_PROTOCOL)
        (workerEnded[h]);        /* the thread handle: never pumps, never times out */
#else
        (doneWithObject[h]);     /* the worker's event: never pumps, never times out */
#endif
        FreeHandler(h)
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

proctype Application(byte o)
{
    bool letGo = false;
    bool locked = false;
    if
    :: atomic { loaderLock == NOBODY -> loaderLock = APP(o) }; locked = true
    :: true -> skip
    fi;
    ReleaseOuter(o, APP(o));
    if
    :: locked -> loaderLock = NOBODY
    :: else -> skip
    fi
}

proctype Worker(byte h)
{
    bool letGo = false;
    bool inCall = false;
    byte held = N;               /* the outer whose reference the poll holds; N: none */
    mtype endingSeen;
    do
    :: assert(handler[h] != FREED);
       if
       :: stopRequested[h] -> break
       :: else -> skip
       fi;
       /* the poll wait: the stop event ends it, or the interval passes */
       if
       :: stopEvent[h] -> break
       :: true -> skip
       fi;
       /* a call on its own outer through the gate: a driver read, or the
          QueryFilterInfo of a scan or a capture sink's send, which gives it
          the graph */
       atomic {
           if
           :: !gateClosed[h] -> gateCalls[h]++; inCall = true; assert(outer[h] != FREED)
           :: else -> skip
           fi
       }
#ifdef BORROWED_LOOKUP
       if
       :: inCall -> atomic { TakeReference(h); held = h }
       :: true -> skip
       fi;
#endif
       if
       :: !inCall -> break
       :: else -> skip
       fi;
       atomic { assert(outer[h] != FREED); gateCalls[h]--; inCall = false };
       /* a reference reached through the graph: on its own outer or the
          other handler's, either of which may be the last */
       atomic {
           if
           :: held == N && outer[h] == ALIVE && outerRefs[h] > 0 -> TakeReference(h); held = h
           :: held == N && outer[OTHER(h)] == ALIVE && outerRefs[OTHER(h)] > 0 ->
              TakeReference(OTHER(h)); held = OTHER(h)
           :: true -> skip
           fi
       }
       if
       :: held < N -> ReleaseOuter(held, WORKER(h)); held = N
       :: else -> skip
       fi;
       if
       :: gateClosed[h] -> break  /* its outer went: no Set, no further call */
       :: else -> skip            /* Set on the sinks, each held by its own reference */
       fi
    od;
    /* exit steps */
    assert(handler[h] != FREED);
#ifndef OLD_PROTOCOL
#ifdef SINKS_BEFORE_EVENT
    ReleaseSinks();
#endif
    atomic { endingSeen = ending[h]; ending[h] = LET_GO };
    if
    :: endingSeen == HANDED_OVER ->
        doneWithObject[h] = true;  /* so that the destructor's Wait returns at once */
        atomic { FreeHandler(h); workerUsesHandler[h] = false }
    :: else ->
        atomic { doneWithObject[h] = true; workerUsesHandler[h] = false }  /* the last access */
    fi;
#ifndef SINKS_BEFORE_EVENT
    ReleaseSinks();
#endif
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
        workerEnded[h] = true
    }
#else
    workerUsesHandler[h] = false;  /* running lowered: the last access */
    atomic {
        loaderLock == NOBODY ->
        assert(!unloaded);         /* returning from the thread routine */
        workerInModule[h] = false;
        workerEnded[h] = true
    }
#endif
}

proctype Com()
{
    /* DllCanUnloadNow answers S_OK only with no live object; FreeLibrary
       takes the loader lock */
    atomic {
        objectCount == 0 && loaderLock == NOBODY ->
        assert(!workerUsesHandler[0] && !workerUsesHandler[1]);
        moduleRefs--;
        if
        :: moduleRefs == 0 -> unloaded = true; assert(!workerInModule[0] && !workerInModule[1])
        :: else -> skip
        fi
    }
}

init
{
#ifdef OLD_PROTOCOL
    moduleRefs = 1;
#endif
    atomic {
        run Worker(0);
        run Worker(1);
        run Application(0);
        run Application(1);
        run Com()
    }
}
