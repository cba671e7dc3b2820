// The main window: boot, the mandatory update, sign-in and the window shell, under the appearance
// it owns and the notices every state can show.
import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { DashboardSnapshot, DesktopUpdateStatus } from '../shared/api/types';
import { errorText } from '../shared/format';
import { readSharedPolicy, STORAGE_KEYS, writeSharedPolicy } from '../shared/preferences/storage';
import { ThemeAssetsContext } from '../shared/preferences/ThemeAssets';
import { useAppearance } from '../shared/preferences/useAppearance';
import { NoticeProvider, useNotify } from '../shared/ui/Notices';
import { useFocusCycle } from '../shared/ui/useFocusCycle';
import { useFocusRescue } from '../shared/ui/useFocusRescue';
import { useRevealFocus } from '../shared/ui/useRevealFocus';
import { BootScreen } from './BootScreen';
import { Shell } from './Shell';
import { SignInScreen } from './SignInScreen';
import { UpdateScreen } from './UpdateScreen';

const POLICY_POLL_MS = 60_000;
// A policy read this recent answers for the current moment too, in this page and in any other main-window
// page (the window's page and a driver's session run side by side): the boot that a poll starts when the
// update is no longer required, or a second page starting, uses that answer instead of asking again.
const POLICY_FRESH_MS = 10_000;
// A poll finding that another page started a read this recent leaves the period's read to it and takes
// the answer from the shared storage once it is there.
const POLICY_CLAIM_MS = POLICY_POLL_MS / 2;

type Phase = 'boot' | 'update' | 'signin' | 'shell';

export function App() {
  const appearanceState = useAppearance({ owner: true });
  useFocusCycle();
  useFocusRescue();
  useRevealFocus();
  return (
    <ThemeAssetsContext.Provider value={appearanceState.activePack?.assets ?? {}}>
      <NoticeProvider>
        <Frame appearanceState={appearanceState} />
      </NoticeProvider>
    </ThemeAssetsContext.Provider>
  );
}

function Frame({ appearanceState }: { appearanceState: ReturnType<typeof useAppearance> }) {
  const notify = useNotify();
  const [phase, setPhase] = useState<Phase>('boot');
  const [policy, setPolicy] = useState<DesktopUpdateStatus | null>(null);
  const [policyReady, setPolicyReady] = useState(false);
  const [snapshot, setSnapshot] = useState<DashboardSnapshot | null>(null);
  const endpointRequest = useRef<Promise<unknown> | null>(null);
  const phaseRef = useRef<Phase>(phase);
  phaseRef.current = phase;
  const lastPolicyRead = useRef<{ at: number; answer: Promise<DesktopUpdateStatus> } | null>(null);

  const readPolicy = useCallback(() => {
    const now = Date.now();
    const last = lastPolicyRead.current;
    if (last && now - last.at < POLICY_FRESH_MS) return last.answer;
    const shared = readSharedPolicy();
    if (shared?.status && now - shared.at < POLICY_FRESH_MS) return Promise.resolve(shared.status);
    writeSharedPolicy({ at: now, status: null });
    const answer = desktopApi.updatePolicy();
    const read = { at: now, answer };
    lastPolicyRead.current = read;
    answer.then(
      (status) => writeSharedPolicy({ at: now, status }),
      // A failed read is not shared: whoever asks next reads again.
      () => {
        if (lastPolicyRead.current === read) lastPolicyRead.current = null;
      },
    );
    return answer;
  }, []);

  const boot = useCallback(async () => {
    setPhase('boot');
    // The first forced endpoint refresh is shared by later boots; a failed one is tried again.
    const endpoint = (endpointRequest.current ??= desktopApi.endpointStatus(true));
    try {
      await endpoint;
    } catch (error) {
      endpointRequest.current = null;
      setPolicyReady(true);
      setPhase('signin');
      notify('error', '无法读取登录状态', errorText(error));
      return;
    }
    let current: DesktopUpdateStatus | null = null;
    try {
      current = await readPolicy();
    } catch (error) {
      notify('error', '更新策略检查失败', errorText(error));
    }
    setPolicy(current);
    setPolicyReady(true);
    if (current?.updateRequired) {
      setPhase('update');
      return;
    }
    try {
      const status = await desktopApi.authStatus();
      if (!status.authenticated) {
        setPhase('signin');
        return;
      }
      setSnapshot(await desktopApi.snapshot());
      setPhase('shell');
    } catch (error) {
      setPhase('signin');
      notify('error', '无法读取登录状态', errorText(error));
    }
  }, [notify, readPolicy]);

  useEffect(() => {
    void boot();
  }, [boot]);

  // The first screen past the boot screen, once drawn, is when the window became usable: the shell
  // reports it to the start-up benchmark.
  const firstScreenReported = useRef(false);
  useEffect(() => {
    if (phase === 'boot' || firstScreenReported.current) return;
    firstScreenReported.current = true;
    requestAnimationFrame(() => requestAnimationFrame(() => desktopApi.firstScreenShown(phase)));
  }, [phase]);

  useEffect(() => {
    if (!policyReady) return;
    const apply = (next: DesktopUpdateStatus) => {
      setPolicy(next);
      if (next.updateRequired) setPhase('update');
      else if (phaseRef.current === 'update') void boot();
    };
    const timer = window.setInterval(() => {
      const shared = readSharedPolicy();
      if (shared && Date.now() - shared.at < POLICY_CLAIM_MS) {
        if (shared.status) apply(shared.status);
        return;
      }
      readPolicy().then(apply, () => {});
    }, POLICY_POLL_MS);
    // Another page's answer, as soon as it has one.
    const onStorage = (event: StorageEvent) => {
      if (event.key !== STORAGE_KEYS.updatePolicy) return;
      const shared = readSharedPolicy();
      if (shared?.status) apply(shared.status);
    };
    window.addEventListener('storage', onStorage);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('storage', onStorage);
    };
  }, [policyReady, boot, readPolicy]);

  const onSignedIn = useCallback((next: DashboardSnapshot) => {
    setSnapshot(next);
    setPhase('shell');
  }, []);

  const updateSnapshot = useCallback((update: (current: DashboardSnapshot) => DashboardSnapshot) => {
    setSnapshot((current) => (current ? update(current) : current));
  }, []);

  const onSignedOut = useCallback(() => {
    setSnapshot(null);
    setPhase('signin');
  }, []);

  return (
    <div className="app-frame" data-testid="app-ready" data-phase={phase}>
      {phase === 'boot' && <BootScreen />}
      {phase === 'update' && policy && <UpdateScreen policy={policy} />}
      {phase === 'signin' && <SignInScreen onSignedIn={onSignedIn} />}
      {phase === 'shell' && snapshot && (
        <Shell
          snapshot={snapshot}
          replaceSnapshot={setSnapshot}
          updateSnapshot={updateSnapshot}
          onSignedOut={onSignedOut}
          appearanceState={appearanceState}
        />
      )}
    </div>
  );
}
