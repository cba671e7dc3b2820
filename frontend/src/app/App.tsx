// The main window: boot, the mandatory update, sign-in and the window shell, under the appearance
// it owns and the notices every state can show.
import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { DashboardSnapshot, DesktopUpdateStatus } from '../shared/api/types';
import { errorText } from '../shared/format';
import { ThemeAssetsContext } from '../shared/preferences/ThemeAssets';
import { useAppearance } from '../shared/preferences/useAppearance';
import { NoticeProvider, useNotify } from '../shared/ui/Notices';
import { BootScreen } from './BootScreen';
import { Shell } from './Shell';
import { SignInScreen } from './SignInScreen';
import { UpdateScreen } from './UpdateScreen';

const POLICY_POLL_MS = 60_000;
// A policy read this recent answers for the current moment too: the boot that a poll starts when the
// update is no longer required uses the poll's answer instead of asking a second time.
const POLICY_FRESH_MS = 10_000;

type Phase = 'boot' | 'update' | 'signin' | 'shell';

export function App() {
  const appearanceState = useAppearance({ owner: true });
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
    const last = lastPolicyRead.current;
    if (last && Date.now() - last.at < POLICY_FRESH_MS) return last.answer;
    const answer = desktopApi.updatePolicy();
    const read = { at: Date.now(), answer };
    lastPolicyRead.current = read;
    // A failed read is not shared: whoever asks next reads again.
    answer.catch(() => {
      if (lastPolicyRead.current === read) lastPolicyRead.current = null;
    });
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

  useEffect(() => {
    if (!policyReady) return;
    const timer = window.setInterval(() => {
      readPolicy().then(
        (next) => {
          setPolicy(next);
          if (next.updateRequired) setPhase('update');
          else if (phaseRef.current === 'update') void boot();
        },
        () => {},
      );
    }, POLICY_POLL_MS);
    return () => window.clearInterval(timer);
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
