/*
 * The handler's teardown and the module's unload, as three parties see them:
 * the application, which drops its reference on the outer object (the proxy)
 * at any moment; the worker thread, whose polls take short-lived references
 * on the outer (its capture filter query, the graph and filters of a scan, a
 * sink that keeps the graph alive), any of which may turn out to be the last;
 * and COM, which unloads the module once DllCanUnloadNow answers S_OK.
 *
 * Checked exhaustively by scripts/model-check.sh:
 *   - every thread ends, with no deadlock (spin's end-state check);
 *   - nothing touches a freed handler, and the worker calls nothing on a
 *     freed outer object;
 *   - no thread runs module code after the module is unloaded;
 *   - DllCanUnloadNow never answers S_OK while handler code can still run.
 * Built with -DOLD_PROTOCOL it is the protocol before the worker could end
 * the handler itself: every destruction waits for the worker thread, so a
 * last release on the worker waits for itself, and the check must find that.
 *
 * Abstracted away: what a poll reads and sends (one step that calls the
 * outer, one that calls the sinks); the number of references the worker
 * holds at once (one stands for the graph, an enumerator, a filter or a
 * sink, each of which keeps the outer alive, and may be the last); how many
 * polls happen (any number); the stop event and the poll wait (a wait ends
 * on the event or times out at any moment); server locks and class
 * factories (only the one handler counts); thread handles (the destroying
 * thread's wait ends when the worker thread has ended); and COM's repeated
 * DllCanUnloadNow calls that answer S_FALSE, which change nothing, so COM is
 * a party that asks once the count is 0, as late or as early as it likes.
 */

mtype = { ALIVE, DESTROYING, FREED };

mtype outer = ALIVE;      /* the proxy filter */
mtype handler = ALIVE;
byte outerRefs = 1;       /* the application's reference, and the worker's while it holds one */
byte objectCount = 1;     /* the module's live objects: the handler */
byte moduleRefs = 2;      /* COM's load, and the worker thread's own reference */
bool unloaded = false;

bool stopEvent = false;
bool stopRequested = false;
bool destroyOnExit = false;   /* the worker destroys the handler after its loop */
bool outerGone = false;       /* the outer went during one of the worker's polls */
bool workerInModule = true;   /* the worker thread executes module code */
bool workerUsesHandler = true;/* the worker may still touch the handler */
bool workerEnded = false;     /* the worker thread has ended: its handle is signalled */

#define WORKER 1
#define APP 2

/* The handler's last release, on `thread`, inside the outer's destruction. */
inline LastHandlerRelease(thread)
{
#ifndef OLD_PROTOCOL
    if
    :: thread == WORKER ->
        /* The outer is freed once this returns: end the loop, free later. */
        outerGone = true;
        destroyOnExit = true;
        stopRequested = true
    :: else ->
#endif
        assert(handler == ALIVE);
        handler = DESTROYING;
        stopEvent = true;
        stopRequested = true;
        (workerEnded);          /* Wait: never pumps, never times out */
        handler = FREED;
        objectCount--
#ifndef OLD_PROTOCOL
    fi
#endif
}

/* The outer's Release on `thread`; the one that brings its count to 0
   destroys it there, and the proxy's destruction releases the handler. */
byte lastReleaser = 0;

inline ReleaseOuter(thread)
{
    atomic {
        assert(outer != FREED);
        outerRefs--;
        if
        :: outerRefs == 0 -> outer = DESTROYING; lastReleaser = thread
        :: else -> skip
        fi
    }
    if
    :: lastReleaser == thread ->
        LastHandlerRelease(thread);
        outer = FREED
    :: else -> skip
    fi
}

proctype Application()
{
    ReleaseOuter(APP)
}

proctype Worker()
{
    bool holding = false;
    do
    :: assert(handler != FREED);
       if
       :: stopRequested -> break
       :: else -> skip
       fi;
       /* the poll wait: the stop event ends it, or the interval passes */
       if
       :: stopEvent -> break
       :: true -> skip
       fi;
       /* a reference reached through an object that keeps the outer alive */
       atomic {
           assert(outer != FREED && handler != FREED);
           if
           :: outerRefs > 0 -> outerRefs++; holding = true
           :: else -> skip
           fi
       }
       assert(outer != FREED);     /* Get on the driver, calls of the scan */
       if
       :: holding -> holding = false; ReleaseOuter(WORKER)
       :: else -> skip
       fi;
       if
       :: outerGone -> break       /* no Set, no further call */
       :: else -> assert(outer != FREED)   /* Set on the sinks */
       fi
    od;
    /* exit steps */
    assert(handler != FREED);
    if
    :: destroyOnExit ->
        atomic { handler = FREED; objectCount--; workerUsesHandler = false }
    :: else ->
        workerUsesHandler = false  /* running lowered: the last access */
    fi;
#ifndef OLD_PROTOCOL
    /* FreeLibraryAndExitThread: the reference goes and the thread leaves
       the module's code in one call that does not return into it */
    atomic {
        assert(!unloaded);
        moduleRefs--;
        if
        :: moduleRefs == 0 -> unloaded = true
        :: else -> skip
        fi;
        workerInModule = false;
        workerEnded = true
    }
#else
    assert(!unloaded);            /* returning from the thread routine */
    atomic { workerInModule = false; workerEnded = true }
#endif
}

proctype Com()
{
    /* DllCanUnloadNow answers S_OK only with no live object */
    atomic {
        objectCount == 0 ->
        assert(!workerUsesHandler);
        moduleRefs--;
        if
        :: moduleRefs == 0 -> unloaded = true; assert(!workerInModule)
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
        run Worker();
        run Application();
        run Com()
    }
}
