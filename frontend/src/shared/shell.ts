// What the window shell hands every view: the snapshot it holds, navigation, notices and the
// appearance. Views read it through `useShell`; only the frame provides it.
import { createContext, useContext } from 'react';
import type {
  ConfigDirectoryInfo,
  ConnectionRecord,
  DashboardSnapshot,
  HistoryBackup,
  Provider,
  ServerConnectionCandidate,
} from './api/types';
import type { Appearance } from './preferences/appearance';
import type { ThemePack } from './preferences/themes';
import type { Promotion } from './promotions/sanitize';
import type { ViewId } from './views';

/** Switching a tool to a connection: one at a time for the whole window. */
export interface Activation {
  /** The id of the connection or server connection being switched to, or null. */
  running: string | null;
  activate: (connection: ConnectionRecord) => Promise<void>;
  enableServer: (candidate: ServerConnectionCandidate) => Promise<void>;
}

export interface ShellValue {
  snapshot: DashboardSnapshot;
  replaceSnapshot: (snapshot: DashboardSnapshot) => void;
  /** Changes the snapshot held now, for a change whose answer is not a whole snapshot. */
  updateSnapshot: (update: (current: DashboardSnapshot) => DashboardSnapshot) => void;
  /**
   * Loads the snapshot again; rejects with the failure unless `silent`. A failure is shown at the top
   * of the window and the reading is tried again until one succeeds.
   */
  reloadSnapshot: (options?: { silent?: boolean }) => Promise<void>;
  view: ViewId;
  openView: (view: ViewId, options?: { toolFilter?: Provider | null }) => void;
  toolFilter: Provider | null;
  setToolFilter: (tool: Provider | null) => void;
  /** Opens the new-connection dialog for `tool` over the current view. */
  openNewConnection: (tool?: Provider) => void;
  activation: Activation;
  promotions: Promotion[];
  openPromotion: (promotion: Promotion) => void;
  makeHistoryPromptPending: () => void;
  historyBackups: HistoryBackup[] | null;
  configDirectories: ConfigDirectoryInfo[] | null;
  reportUnreadCount: (count: number) => void;
  appearance: Appearance;
  setAppearance: (change: Partial<Appearance>) => void;
  themePacks: ThemePack[];
  signOut: () => Promise<void>;
  signingOut: boolean;
}

export const ShellContext = createContext<ShellValue | null>(null);

export function useShell(): ShellValue {
  const value = useContext(ShellContext);
  if (!value) throw new Error('useShell outside the window shell');
  return value;
}
