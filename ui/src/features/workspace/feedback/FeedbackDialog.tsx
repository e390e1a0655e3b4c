// Placeholder until the feedback flow lands: the sidebar already opens it.
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../../../components/ui/dialog";

export interface FeedbackDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function FeedbackDialog({ open, onOpenChange }: FeedbackDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Geri Bildirim</DialogTitle>
          <DialogDescription>Bu ekran hazırlanıyor.</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}

export default FeedbackDialog;
