import type { LucideIcon } from "lucide-preact";
import { LayoutDashboard, Monitor, Moon, Server, Sun } from "lucide-preact";
import type { ViewId } from "./protocol";
import logoWhite from "./assets/logo-white.png";
import logoBlack from "./assets/logo-black.png";

interface NavTabProps {
  id: ViewId;
  label: string;
  icon: LucideIcon;
  isActive: boolean;
  onSelect: (id: ViewId) => void;
}

export function NavTab({ id, label, icon: Icon, isActive, onSelect }: NavTabProps) {
  return (
    <button
      type="button"
      aria-current={isActive ? "page" : undefined}
      onClick={() => onSelect(id)}
      class={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium transition-all duration-150 ${
        isActive
          ? "bg-hv-primary/10 text-hv-primary"
          : "text-hv-text-secondary hover:bg-hv-bg-main/50 hover:text-hv-text-main"
      }`}
    >
      <Icon class="size-4" />
      {label}
    </button>
  );
}

const TABS: { id: ViewId; label: string; icon: NavTabProps["icon"] }[] = [
  { id: "dashboard", label: "Dashboard", icon: LayoutDashboard },
  { id: "resources", label: "Resources", icon: Monitor },
  { id: "processes", label: "Processes", icon: Server },
];

export interface HeaderProps {
  isDark: boolean;
  activeView: ViewId;
  onSelect: (id: ViewId) => void;
  onToggleTheme: () => void;
}

/** The logo, a tab for each view and the theme toggle. */
export function Header({ isDark, activeView, onSelect, onToggleTheme }: HeaderProps) {
  return (
    <header class="relative z-10 flex contain-content h-12 shrink-0 items-center justify-between border-b border-hv-border-subtle bg-hv-surface px-4">
      <div class="flex items-center gap-6">
        <img src={isDark ? logoWhite : logoBlack} alt="HALVIX" class="h-6 w-auto" />
        <nav class="flex items-center gap-1">
          {TABS.map((tab) => (
            <NavTab key={tab.id} {...tab} isActive={activeView === tab.id} onSelect={onSelect} />
          ))}
        </nav>
      </div>
      <button
        type="button"
        aria-label={isDark ? "Switch to the light theme" : "Switch to the dark theme"}
        title={isDark ? "Light theme" : "Dark theme"}
        onClick={onToggleTheme}
        class="rounded-lg p-2 text-hv-text-secondary transition-colors duration-150 hover:bg-hv-bg-main hover:text-hv-primary"
      >
        {isDark ? <Sun class="size-4" /> : <Moon class="size-4" />}
      </button>
    </header>
  );
}
