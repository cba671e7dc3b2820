// Records the native commands answer with, in the page's (camelCase) form, as the views read them field
// by field. A command may send members no view reads yet; those are left out here rather than guessed.

export type Provider = 'codex' | 'claude' | 'gemini';
export type CodexSessionAction = 'archive' | 'unarchive' | 'delete';

export interface AuthUser {
  id: number;
  username: string;
  email: string;
}

export interface AuthStatus {
  authenticated: boolean;
  serverUrl: string | null;
  user: AuthUser | null;
}

export interface LoginResult {
  status: 'authenticated' | 'requires_2fa' | string;
  user: AuthUser | null;
  tempToken: string | null;
  emailHint: string | null;
}

export interface DesktopEndpointStatus {
  serverUrl: string;
  source: 'network' | 'cache' | 'session' | string;
  stale: boolean;
  checkedAt: string | null;
}

export interface DesktopUpdateStatus {
  schemaVersion: number;
  currentVersion: string;
  latestVersion: string;
  minimumSupportedVersion: string;
  updateAvailable: boolean;
  updateRequired: boolean;
  enforcementEnabled: boolean;
  enforceAfter: string;
  reason: string;
  manualDownloadUrl: string;
}

export interface ReleaseChannelStatus {
  configured: boolean;
  currentVersion: string;
}

export interface UserAnnouncement {
  id: number;
  title: string;
  content: string;
  notifyMode: string;
  startsAt: string | null;
  endsAt: string | null;
  readAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface DesktopPromotion {
  id: string;
  title: string;
  summary: string;
  targetUrl: string;
  ctaLabel: string;
  badge: string;
  icon: string;
  surfaces: string[];
  enabled: boolean;
  sortOrder: number;
  startsAt: string | null;
  endsAt: string | null;
}

export interface AccountSummary {
  id: number;
  username: string;
  email: string;
  balance: number;
  frozenBalance: number;
  planLabel: string;
}

export interface GroupSummary {
  id: number;
  name: string;
  description: string | null;
  platform: string;
  subscriptionType: string;
  status: string;
}

/** A tool text as a stored row holds it: one of ours, or one a newer version wrote (see `toolLook`). */
export type StoredProvider = Provider | (string & {});

export interface ConnectionRecord {
  id: string;
  name: string;
  provider: StoredProvider;
  kind: 'zelk' | 'official' | string;
  groupId: number | null;
  groupName: string;
  groupPlatform: string | null;
  apiEndpoint: string;
  model: string | null;
  reasoningEffort: string | null;
  state: 'ready' | 'active' | 'error' | string;
  officialAccountDetected: boolean | null;
  createdAt: string;
  lastActivatedAt: string | null;
  remoteKeyOwnership: string;
}

export interface ServerConnectionCandidate {
  id: string;
  name: string;
  provider: Provider;
  groupId: number;
  groupName: string;
  groupPlatform: string;
  apiEndpoint: string;
}

export interface SubscriptionWindow {
  used: number;
  limit: number | null;
  percentage: number;
  resetInSeconds: number | null;
}

export interface SubscriptionProgress {
  subscriptionId: number;
  groupId: number;
  groupName: string;
  daily: SubscriptionWindow | null;
  weekly: SubscriptionWindow | null;
  monthly: SubscriptionWindow | null;
  expiresAt: string | null;
  daysRemaining: number | null;
  resetCardCount: number;
  resetCardBatches: ResetCardBatch[];
}

export interface ResetCardBatch {
  remaining: number;
  expiresAt: string;
}

export interface BackupEntry {
  id: string;
  provider: StoredProvider;
  connectionId: string | null;
  connectionName: string;
  createdAt: string;
  fileCount: number;
}

export interface ProviderRuntimeStatus {
  provider: Provider;
  mode: 'official' | 'zelk' | 'external' | 'unconfigured' | 'invalid';
  activeConnectionId: string | null;
  officialAccountDetected: boolean;
  normalizationRequired: boolean;
  profileOverrideWarnings: string[];
  environmentConflicts: string[];
  configPath: string;
  detail: string;
}

export interface DashboardSnapshot {
  account: AccountSummary;
  groups: GroupSummary[];
  connections: ConnectionRecord[];
  serverConnections: ServerConnectionCandidate[];
  subscriptions: SubscriptionProgress[];
  backups: BackupEntry[];
  providerStatuses: ProviderRuntimeStatus[];
  dataIssues: { area: string; message: string }[];
  connectionReconciliations: { connectionId: string; status: string; message: string }[];
  unreadAnnouncementCount: number;
  serverUrl: string;
}

export interface ActivationResult {
  connectionId: string;
  connectionName: string;
  provider: Provider;
  backupId: string | null;
  changedFiles: string[];
  restartHint: string;
  /** When the switch was committed; null when nothing was written. */
  activatedAt: string | null;
  /** The tool's live state after the switch; null when it could not be read then. */
  providerStatus: ProviderRuntimeStatus | null;
}

export interface RestoreResult {
  restoredFiles: string[];
  restartHint: string;
  provider: Provider;
  activatedAt: string;
  /** The copy of the files the restore replaced. */
  safetyBackup: BackupEntry;
  /** The tool's live state after the restore; null when it could not be read then. */
  providerStatus: ProviderRuntimeStatus | null;
}

export interface ConfigDirectoryInfo {
  provider: Provider;
  path: string;
  source: 'custom' | 'environment' | 'default' | string;
}

export interface DiagnosticExportResult {
  path: string;
  fileName: string;
}

export interface CreateConnectionInput {
  name: string;
  provider: Provider;
  groupId: number;
  model: string | null;
  reasoningEffort: string | null;
}

export interface UpdateConnectionInput {
  id: string;
  name: string;
  groupId: number;
  model: string | null;
  reasoningEffort: string | null;
}

export interface ImportConnectionInput {
  candidateId: string;
  groupId: number;
  name: string;
}

export interface SetConfigDirectoryInput {
  provider: Provider;
  path: string | null;
}

// The two usage inputs are built from one table of filters.
export type { UsageErrorQueryInput, UsageQueryInput } from './usageQuery';

// Usage: the account's request records, their totals and its failed requests.
export interface UsageRecord {
  id: number;
  model: string;
  inboundEndpoint: string | null;
  requestType: string;
  groupId: number | null;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  totalCost: number;
  actualCost: number;
  durationMs: number | null;
  createdAt: string;
  apiKeyId: number;
  apiKey: { id: number; name: string } | null;
  group: { id: number; name: string; platform: string } | null;
}

export interface UsageRecordPage {
  items: UsageRecord[];
  total: number;
  page: number;
  pageSize: number;
  pages: number;
}

export interface UsageStatsTotals {
  totalRequests: number;
  totalInputTokens: number;
  totalTokens: number;
  totalCost: number;
  totalActualCost: number;
  averageDurationMs: number;
}

export interface UsageErrorRecord {
  id: number;
  createdAt: string;
  model: string;
  inboundEndpoint: string;
  statusCode: number;
  category: string;
  message: string;
  keyName: string;
  keyDeleted: boolean;
  groupName: string | null;
}

export interface UsageErrorRecordPage {
  enabled: boolean;
  disabledReason: string | null;
  items: UsageErrorRecord[];
  total: number;
  page: number;
  pageSize: number;
  pages: number;
}

export interface UsageErrorFullDetail extends UsageErrorRecord {
  errorBody: string;
  upstreamStatusCode: number | null;
}

// Codex history migration.
export interface ProviderHistoryCount {
  provider: string;
  sessionMetaRecords: number;
  sqliteRows: number;
}

export interface HistoryPreview {
  snapshotToken: string;
  targetProvider: string;
  sessionFilesScanned: number;
  sessionFilesToChange: number;
  sessionMetaRecordsToChange: number;
  sqliteDatabasesScanned: number;
  sqliteRowsToChange: number;
  globalStateWillChange: boolean;
  encryptedContentFiles: number;
  sourceProviders: ProviderHistoryCount[];
  skippedLockedFiles: string[];
  warnings: string[];
}

export interface HistoryBackup {
  id: string;
  createdAt: string;
  targetProvider: string;
  sessionFiles: number;
  sessionMetaRecords: number;
  sqliteRows: number;
}

export interface HistoryMigrationResult {
  changedSessionMetaRecords: number;
  changedSqliteRows: number;
  changedGlobalState: boolean;
}

export interface HistoryRestoreResult {
  restoredSessionMetaRecords: number;
  restoredSqliteRows: number;
  restoredGlobalState: boolean;
}

// The Codex storage inventory and what the session and cache actions did.
export interface StoredSession {
  id: string;
  title: string;
  projectPath: string | null;
  updatedAt: string;
  sizeBytes: number;
  archived: boolean;
}

export interface CacheTarget {
  id: string;
  label: string;
  description: string;
  kind: string;
  sizeBytes: number;
  fileCount: number;
}

export interface StorageInventory {
  scannedAt: string;
  codexRunning: boolean;
  cliAvailable: boolean;
  cliVersion: string | null;
  activeBytes: number;
  archivedBytes: number;
  sessions: StoredSession[];
  cacheTargets: CacheTarget[];
  warnings: string[];
}

export interface StorageFailure {
  id: string;
  message: string;
}

export interface SessionActionResult {
  action: CodexSessionAction;
  succeededSessionIds: string[];
  failures: StorageFailure[];
}

export interface CacheCleanupResult {
  cleanedTargetIds: string[];
  reclaimedBytes: number;
  failures: StorageFailure[];
}

// Checkout: what the service sells and accepts.
export interface PaymentMethod {
  paymentType: string;
  displayName: string;
  currency: string;
  feeRate: number;
  dailyLimit: number;
  singleMin: number;
  singleMax: number;
}

export interface SubscriptionPlan {
  id: number;
  groupId: number;
  groupPlatform: string;
  groupName: string;
  name: string;
  description: string;
  price: number;
  originalPrice: number | null;
  currency: string;
  validityDays: number;
  validityUnit: string;
  features: string[];
}

export interface CheckoutInfo {
  methods: PaymentMethod[];
  globalMin: number;
  globalMax: number;
  plans: SubscriptionPlan[];
  balanceDisabled: boolean;
  subscriptionUsdToCnyRate: number;
}

export interface ModelReasoningLevel {
  effort: string;
  description: string | null;
}

export interface ConnectionModelOption {
  id: string;
  displayName: string;
  description: string | null;
  reasoningLevels: ModelReasoningLevel[];
  defaultReasoningLevel: string | null;
}

export interface ConnectionOptionsCatalog {
  provider: Provider;
  groupId: number;
  models: ConnectionModelOption[];
  source: string;
  fetchedAt: string;
}

export interface ConnectionConnectivityCheck {
  id: string;
  title: string;
  status: 'ok' | 'warning' | 'failed' | string;
  detail: string;
}

export interface ConnectionConnectivityResult {
  ok: boolean;
  latencyMs: number;
  modelCount: number;
  model: string | null;
  checkedAt: string;
  message: string;
  recommendation: string;
  checks: ConnectionConnectivityCheck[];
}

export interface ImportCandidatePreview {
  id: string;
  sourceKind: string;
  sourcePath: string;
  sourceName: string;
  provider: Provider;
  endpoint: string;
  model: string | null;
  keyHint: string;
  keyStrategy: 'create_managed' | 'reuse_existing' | 'remote_unavailable' | string;
  remoteApiKeyId: number | null;
  matchedGroupId: number | null;
  matchedGroupName: string | null;
  compatibleGroups: GroupSummary[];
  willModify: string[];
  willNotModify: string[];
}

export interface ImportPreview {
  candidates: ImportCandidatePreview[];
  warnings: string[];
}
